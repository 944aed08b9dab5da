#pragma once
// The recording of --record FILE: the text of core/recording.h, one frame per
// tick with an alive robot, written as the ticks run. A file that cannot be
// created or written gives one error line; the simulation goes on, and what
// was written stays. Flushed and closed when the recorder goes.

#include <cstdint>
#include <string>
#include <string_view>

#include "exportframe.h"
#include "world.h"

namespace arena {

class Recorder {
  public:
    explicit Recorder(std::string path);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Writes the frame of the tick that has just run.
    void afterTick(World& world);

  private:
    void fail(std::string_view what, int error);

    std::string path_;
    OwnedFile file_;
    int64_t frame_ = 0;
    std::string text_;
};

} // namespace arena
