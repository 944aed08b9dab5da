#pragma once
// The server's console lines: progress on standard output under one lock,
// failures on standard error as single insertions.

#include <string>

namespace arena {

// One progress line on standard output, flushed.
void consoleLine(const std::string& text);
// Text on standard output as it is (no line end added), flushed.
void consoleText(const std::string& text);
// One failure line on standard error, flushed, without a lock.
void errorLine(const std::string& text);

} // namespace arena
