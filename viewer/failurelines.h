#pragma once
// Failure lines of the viewer: standard error, which the window does not show.

#include <cstdio>
#include <string>
#include <string_view>

namespace arena::view {

// The text followed by a line end, flushed at once.
inline void errorLine(const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

// A line of the message table; an empty text writes nothing.
inline void messageLine(std::string_view text) {
    if (!text.empty()) errorLine(std::string(text));
}

// The text without a line end, flushed at once.
inline void errorText(const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

} // namespace arena::view
