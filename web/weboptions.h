#pragma once
// arenaweb's command line.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace arena::web {

struct WebOptions {
    std::string server = "localhost"; // the arena server's host
    uint16_t port = 2222;             // its viewer port
    uint16_t httpPort = 8080;         // the page's port; 0 picks a free one
    std::string bind = "127.0.0.1";   // the page's address; 0.0.0.0 opens it to the network
    std::string playFile;             // a position file to replay instead of a live view
    std::string worldFile;            // a world file drawn under the robots
    // Origins besides the page's own whose pages may open the WebSocket.
    std::vector<std::string> allowedOrigins;

    // Not flags: the limits on connections still sending a request, which
    // tests set smaller.
    int headerDeadlineMs = 10000;    // a request's headers and body must arrive in this time
    size_t maxWaitingRequests = 4096; // past this many, the one waiting longest is closed
};

// Reads the command line. Returns -1 to go on, otherwise the exit code
// (0 after --help, 2 after a flag error written to standard error).
int parseWebArguments(int argc, const char* const* argv, WebOptions& options);

} // namespace arena::web
