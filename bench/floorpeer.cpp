/*
 * Answers each NUL-ended request with "1" from a set of threads that each wait on their own
 * Poller. The first thread also accepts connections and deals them out to the pollers in turn,
 * with the address of each Connection as its epoll key. A Connection is freed only after the
 * destructor has joined the threads, so the keys held by epoll stay valid.
 */
#include "floorpeer.h"

#include <string>
#include <string_view>

namespace bench {

FloorPeer::FloorPeer(int backlog, int threads) {
    arena::net::ListenError error;
    listener_ = arena::net::listenTcp(0, backlog, error);
    if (!listener_.valid()) return;
    setNonBlocking(listener_.fd());
    port_ = arena::net::localPort(listener_.fd());
    for (int i = 0; i < std::max(threads, 1); ++i)
        pollers_.push_back(std::make_unique<Poller>());
    // Key 0 is the listener, watched by the first thread only.
    pollers_[0]->add(listener_.fd(), 0);
    // The threads start only when pollers_ is complete, because serve reads that vector without
    // the lock.
    for (size_t i = 0; i < pollers_.size(); ++i)
        threads_.emplace_back([this, i] { serve(i); });
}

FloorPeer::~FloorPeer() {
    // Each thread sees the flag after its current batch of events or when its 50 ms wait runs out.
    stop_ = true;
    for (std::thread& thread : threads_)
        thread.join();
    for (const auto& connection : connections_)
        closeSocket(connection->fd);
}

void FloorPeer::serve(size_t worker) {
    Poller& poller = *pollers_[worker];
    std::vector<char> buffer(65536);
    std::string replies;
    while (!stop_) {
        for (const Poller::Event& event : poller.wait(50)) {
            if (event.key == 0) {
                for (int fd; (fd = acceptOne(listener_.fd())) >= 0;) {
                    setNoDelay(fd);
                    std::lock_guard<std::mutex> guard(lock_);
                    // Each Connection has its own allocation, so its address holds while the
                    // vector grows.
                    connections_.push_back(std::make_unique<Connection>(Connection{fd}));
                    auto key = reinterpret_cast<uintptr_t>(connections_.back().get());
                    pollers_[nextPoller_++ % pollers_.size()]->add(fd, key);
                }
                continue;
            }
            Connection& connection = *reinterpret_cast<Connection*>(event.key);
            std::ptrdiff_t got = readSome(connection.fd, buffer.data(), buffer.size());
            if (got == wouldBlock) continue;
            if (got <= 0) {
                // Only the registration ends here; the descriptor stays open until the destructor
                // closes it.
                poller.remove(connection.fd);
                continue;
            }
            replies.clear();
            std::string_view text(buffer.data(), static_cast<size_t>(got));
            // One reply goes out per NUL, so a request split over two reads is answered once, at
            // the read that brings its NUL.
            for (size_t start = 0, end; (end = text.find('\0', start)) != text.npos;
                 start = end + 1) {
                // The flag is set before the reply is chosen, so the reply to this request already
                // ends with a NUL.
                if (text.substr(start, end - start) == "replyEnd\n1") connection.replyEnds = true;
                replies +=
                    connection.replyEnds ? std::string_view("1\0", 2) : std::string_view("1");
            }
            if (!replies.empty()) writeSome(connection.fd, replies.data(), replies.size());
        }
    }
}

} // namespace bench
