#pragma once
// arenaweb: one more viewer of the server's stream that serves a web page and
// pushes every snapshot to every browser over a WebSocket. Browsers only
// watch: nothing they send reaches the server.
//
// The pieces, one file each: weboptions (the command line), upstream (the
// server's stream read into snapshots), browserhub and browsersession (every
// browser and each one's WebSocket), httpsession (one HTTP connection) and
// this file, the server that listens and ties them together on one thread.

#include <cstdint>
#include <memory>
#include <string>

#include "weboptions.h"

namespace arena::web {

class WebServer {
  public:
    explicit WebServer(WebOptions options);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Reads the replay and world files or prepares the live view, and listens
    // for browsers. False with one error line in `error` when it cannot.
    bool start(std::string& error);
    // The program's exit code after start() failed: 2 for a file refused,
    // 1 when the page cannot be served.
    int failureCode() const;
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

// The whole program: raises the open-files limit, starts, writes the line
// "arenaweb: page on port N", serves until a stop signal. Returns the exit code.
int runWeb(const WebOptions& options);

} // namespace arena::web
