#pragma once
// The floor of the load tools: a peer in the tool's own process that answers
// "1" to every request at once, as a server with nothing to do would. Each
// of its threads serves its share of the connections with one epoll set
// (arenastep's floor has one thread). Like arenasrv it ends every reply with
// a NUL once a connection has sent "replyEnd 1" (alone), and bare before.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "eventpoll.h"
#include "net.h"

namespace bench {

class FloorPeer {
  public:
    // Listens on a free loopback port with the given backlog.
    explicit FloorPeer(int backlog = 1024, int threads = 1);
    ~FloorPeer();
    FloorPeer(const FloorPeer&) = delete;
    FloorPeer& operator=(const FloorPeer&) = delete;

    bool ok() const { return listener_.valid(); }
    uint16_t port() const { return port_; }

  private:
    struct Connection {
        int fd;
        bool replyEnds = false; // "replyEnd 1" has come
    };
    void serve(size_t worker);

    arena::net::Socket listener_;
    uint16_t port_ = 0;
    std::vector<std::unique_ptr<Poller>> pollers_;
    std::mutex lock_; // guards connections_ and the turn of the next poller
    std::vector<std::unique_ptr<Connection>> connections_;
    size_t nextPoller_ = 0;
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

} // namespace bench
