#pragma once
// arenaweb: one more viewer of the server's stream that serves a web page and
// pushes every snapshot to every browser over a WebSocket. Browsers only
// watch: nothing they send reaches the server.

#include <cstdint>
#include <memory>
#include <string>

struct WebOptions {
    std::string server = "localhost"; // the arena server's host
    uint16_t port = 2222;             // its viewer port
    uint16_t httpPort = 8080;         // the page's port; 0 picks a free one
    std::string bind = "127.0.0.1";   // the page's address; 0.0.0.0 opens it to the network
    std::string playFile;             // a position file to replay instead of a live view
};

// Reads the command line. Returns -1 to go on, otherwise the exit code
// (0 after --help, 2 after a flag error written to standard error).
int parseWebArguments(int argc, const char* const* argv, WebOptions& options);

// Pause between attempts to reach a server that is not there, milliseconds.
constexpr int reconnectPauseMs = 1000;
// A browser whose last message has not gone out after this long is dropped.
constexpr int stalledBrowserMs = 10000;

class WebServer {
  public:
    explicit WebServer(WebOptions options);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Reads the replay file or prepares the live view, and listens for
    // browsers. False with one error line in `error` when it cannot.
    bool start(std::string& error);
    // The port the page is served on (after start).
    uint16_t httpPort() const;
    // Serves until stop(), SIGINT or SIGTERM (when `stopOnSignals`).
    void run(bool stopOnSignals);
    // Ends run() from any thread.
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The whole program: start, the line "arenaweb: page on port N", serve until
// a stop signal. Returns the exit code.
int runWeb(const WebOptions& options);
