#pragma once
// Server start-up, the console loop and shutdown.

#include <cstdint>
#include <string>

#include "clock.h"

namespace arena {

struct ServerOptions {
    uint16_t robotPort = 1111;
    uint16_t viewerPort = 2222;
    std::string worldFile;                          // --world; empty: the empty plane
    std::string scriptFile = "outputSimulation.ms"; // --script
    bool writeScript = true;                        // false with --no-script
    bool verbose = false;                           // --verbose
    ClockSettings clock;                            // the manner and number of ticks
    std::string recordPath;                         // --record: the recording's file; empty: none
};

// Reads the command line. Returns -1 to go on, otherwise the exit code
// (after --help, or a flag error written to standard error).
int parseServerArguments(int argc, char** argv, ServerOptions& options);

// Runs a whole server: listeners, simulation, export and the console loop on
// `inputFd`, until the stop word "a", SIGINT or SIGTERM. Returns the exit code.
int runServer(const ServerOptions& options, int inputFd);

} // namespace arena
