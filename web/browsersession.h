#pragma once
// One browser's WebSocket: at most one message being written and, behind it,
// the newest status and the newest snapshot, each a pointer to the message
// shared by all browsers. A browser that reads slower than snapshots come
// skips the ones in between (the newest replaces the one not yet sent); one
// whose message has not gone out for stalledBrowserMs is dropped.

#include <chrono>
#include <memory>

#include "asio.h"

namespace arena::web {

class BrowserHub;

// A browser whose last message has not gone out after this long is dropped.
constexpr int stalledBrowserMs = 10000;

class BrowserSession : public std::enable_shared_from_this<BrowserSession> {
  public:
    BrowserSession(beast::tcp_stream&& stream, BrowserHub& hub);

    // Completes the handshake of `request` and joins the hub.
    void start(http::request<http::string_body> request);
    void sendStatus(Message status);
    void sendSnapshot(Message snapshot);
    void close();

  private:
    void pump();
    void readLoop();
    void fail();

    websocket::stream<beast::tcp_stream> ws_;
    BrowserHub& hub_;
    beast::flat_buffer buffer_;
    Message writing_;
    Message nextStatus_;
    Message nextSnapshot_;
    std::chrono::steady_clock::time_point writeStart_;
    bool closed_ = false;
};

} // namespace arena::web
