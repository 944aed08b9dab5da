#pragma once
// The viewer feed: per viewer, a snapshot of the alive robots about every
// 50 ms, from one snapshot text that all viewers share while the table stays
// the same.

#include <array>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <memory>
#include <string>

#include "connection.h"
#include "serverstate.h"

namespace arena {

// The last snapshot text and the table version it was built from. Its fields
// are guarded by the table lock, like the table they mirror.
class SnapshotCache {
  public:
    // The snapshot of the table as it is now: the cached text while the
    // table's version stays the same, else a new one. Takes the table lock
    // only to copy the records; the text is written outside it.
    std::shared_ptr<const std::string> snapshot(ServerState& state);

  private:
    std::shared_ptr<const std::string> text_;
    uint64_t version_ = 0;
};

// One viewer, served on the I/O threads: 50 ms after the last write has
// completed, its own snapshot, written whole. A viewer that does not read
// therefore skips snapshots and holds one at most. It ends when a send
// fails or the viewer has closed its connection.
class ViewerConnection : public Connection,
                         public std::enable_shared_from_this<ViewerConnection> {
  public:
    ViewerConnection(ServerState& state, SnapshotCache& cache, Connections& connections,
                     TcpSocket socket, std::string peer);
    ~ViewerConnection() override;
    // The console line of the new viewer, then its rhythm.
    void start();
    void closeByStop() override;

  private:
    void read();
    void pause();
    void send();
    void end(bool failed);

    ServerState& state_;
    SnapshotCache& cache_;
    Connections& connections_;
    TcpSocket socket_;
    boost::asio::steady_timer timer_;
    const std::string peer_;
    std::array<char, 512> discard_; // what a viewer sends is read and dropped
    bool writing_ = false;
    bool peerGone_ = false;
    bool ended_ = false;
    bool stopped_ = false;
};

} // namespace arena
