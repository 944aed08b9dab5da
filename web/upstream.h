#pragma once
// The connection to the arena server's viewer port: cuts the stream into
// snapshots and hands each on; reconnects after a pause when the server goes
// away or sends what is no viewer stream. Runs on the io_context it is given,
// and tells the console when it connects, cannot connect and loses the server.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "asio.h"
#include "snapshotcutter.h"

namespace arena::web {

// Pause between attempts to reach a server that is not there, milliseconds.
constexpr int reconnectPauseMs = 1000;

class Upstream {
  public:
    struct Sink {
        // The server connection came (true) or went (false); false also at start().
        std::function<void(bool connected)> status;
        // One whole snapshot; `seq` counts them from 1 for the Upstream's life.
        std::function<void(uint64_t seq, const Snapshot& snapshot)> snapshot;
    };

    Upstream(asio::io_context& io, std::string host, uint16_t port, Sink sink);

    void start();
    // Cancels everything; no callback runs after it.
    void stop();

  private:
    void connect();
    void unreachable(beast::error_code ec);
    void retry();
    void connected();
    void lost(const std::string& why);
    void read();
    void publish();

    tcp::resolver resolver_;
    tcp::socket socket_;
    asio::steady_timer pauseTimer_;
    asio::steady_timer retryTimer_;
    std::string host_;
    uint16_t port_;
    Sink sink_;
    bool stopped_ = false;
    bool toldUnreachable_ = false;
    std::array<char, 64 * 1024> buffer_{};
    SnapshotCutter cutter_;
    std::vector<Snapshot> done_;
    std::chrono::steady_clock::time_point lastData_{};
    uint64_t seq_ = 0;
};

} // namespace arena::web
