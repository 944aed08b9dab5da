/*
 * Writes at most one recording frame per call of afterTick and reports a failure once: a failed
 * file is released, so later calls and the destructor find none and do nothing.
 */
#include "recorder.h"

#include <cerrno>
#include <cstring>

#include "console.h"
#include "recording.h"

namespace arena {

Recorder::Recorder(std::string path) : path_(std::move(path)) {
    file_.reset(std::fopen(path_.c_str(), "wb"));
    if (!file_) fail("cannot create", errno);
}

Recorder::~Recorder() {
    if (!file_) return;
    std::FILE* file = file_.release();
    bool flushed = std::fflush(file) == 0;
    // Saved before fclose, which can change errno; the error of fclose counts only if the flush
    // succeeded.
    int error = errno;
    if (std::fclose(file) != 0 && flushed) {
        flushed = false;
        error = errno;
    }
    if (!flushed) fail("cannot write", error);
}

void Recorder::afterTick(World& world) {
    if (!file_) return;
    text_.clear();
    // The number advances only when a frame was made, so ticks without one leave no gap: after
    // frame 4 comes frame 5.
    if (appendRecordingFrame(text_, world.robots, frame_ + 1, world.ticks) == 0) return;
    ++frame_;
    if (std::fwrite(text_.data(), 1, text_.size(), file_.get()) != text_.size()) {
        int error = errno;
        // What went to the file before stays; nothing more is written.
        std::fclose(file_.release());
        fail("cannot write", error);
    }
}

void Recorder::fail(const char* what, int error) {
    errorLine("arenasrv: --record: " + std::string(what) + " '" + path_ +
              "': " + std::strerror(error) + "; the simulation goes on without recording");
}

} // namespace arena
