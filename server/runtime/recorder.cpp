/*
 * Writes tick frames to a file, with a null file_ as the off state: a failed open or write leaves
 * it null, so later calls return at once and only one error is reported.
 */
#include "recorder.h"

#include <cerrno>
#include <cstring>

#include "console.h"
#include "recording.h"
#include "servermessages.h"

namespace arena {

Recorder::Recorder(std::string path) : path_(std::move(path)) {
    file_.reset(std::fopen(path_.c_str(), "wb"));
    if (!file_) fail(serverMessages().cannotCreate, errno);
}

Recorder::~Recorder() {
    if (!file_) return;
    std::FILE* file = file_.release();
    bool flushed = std::fflush(file) == 0;
    // Saved before fclose can overwrite errno; a close error counts only if the flush succeeded.
    int error = errno;
    if (std::fclose(file) != 0 && flushed) {
        flushed = false;
        error = errno;
    }
    if (!flushed) fail(serverMessages().cannotWrite, error);
}

void Recorder::afterTick(World& world) {
    if (!file_) return;
    text_.clear();
    if (appendRecordingFrame(text_, world.robots, frame_ + 1, world.ticks) == 0) return;
    // Skipped ticks use no number: if ticks 1 and 3 give frames but 2 gives none, they become
    // frames 1 and 2.
    ++frame_;
    if (std::fwrite(text_.data(), 1, text_.size(), file_.get()) != text_.size()) {
        int error = errno;
        // What went to the file before stays; nothing more is written.
        std::fclose(file_.release());
        fail(serverMessages().cannotWrite, error);
    }
}

void Recorder::fail(std::string_view what, int error) {
    errorLine(fillIn(serverMessages().recordFailed, {what, path_, std::strerror(error)}));
}

} // namespace arena
