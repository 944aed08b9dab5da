#pragma once
// Request framing of the robot connection: a byte stream cut into
// NUL-terminated requests, however the bytes arrive.

#include <cstddef>
#include <string>

#include "requestlimit.h"

namespace arena {

class RequestFramer {
  public:
    enum class Next { request, incomplete, tooLong };
    void append(const char* data, size_t size) { pending_.append(data, size); }
    // The next complete request (without its NUL) into `request`; tooLong once
    // a request, its NUL included, would not fit in maxRequestSize bytes.
    Next next(std::string& request);
    size_t pendingSize() const { return pending_.size() - consumed_; }

  private:
    std::string pending_;
    size_t consumed_ = 0;
};

} // namespace arena
