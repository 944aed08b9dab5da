/*
 * Cuts the buffered stream at NUL bytes; consumed_ marks where the next request starts, and
 * finished requests are erased only once no complete one is left.
 */
#include "framer.h"

namespace arena {

RequestFramer::Next RequestFramer::next(std::string& request) {
    size_t end = pending_.find('\0', consumed_);
    size_t length = (end == std::string::npos ? pending_.size() : end) - consumed_;
    // The NUL needs a byte too, so the longest request is maxRequestSize - 1 characters.
    if (length >= maxRequestSize) return Next::tooLong;
    if (end == std::string::npos) {
        // Keep only the unfinished request.
        pending_.erase(0, consumed_);
        consumed_ = 0;
        return Next::incomplete;
    }
    request.assign(pending_, consumed_, length);
    consumed_ = end + 1;
    return Next::request;
}

} // namespace arena
