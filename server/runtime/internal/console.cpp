#include "console.h"

#include <iostream>
#include <mutex>

#include "sectionguard.h"

namespace arena {

namespace {
std::mutex consoleLock; // serialises progress lines on standard output
} // namespace

void consoleLine(const std::string& text) {
    SectionGuard csh(consoleLock);
    std::cout << text << '\n' << std::flush;
}

void consoleText(const std::string& text) {
    SectionGuard csh(consoleLock);
    std::cout << text << std::flush;
}

void errorLine(const std::string& text) {
    // One insertion, so the lines of several threads never interleave.
    std::cerr << (text + '\n') << std::flush;
}

} // namespace arena
