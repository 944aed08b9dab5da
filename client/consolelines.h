#pragma once
// The client's console lines: one helper, so that every error line is written
// as one insertion and lines of several threads never interleave.

#include <iostream>
#include <string>
#include <string_view>

namespace arena {

inline void writeErrorLine(std::string_view text) {
    std::string line(text);
    line += '\n';
    std::cerr << line << std::flush;
}

} // namespace arena
