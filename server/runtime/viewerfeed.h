#pragma once
// The viewer feed: per viewer, a snapshot of the alive robots about every
// 50 ms, from one snapshot text that all viewers share while the table stays
// the same.

#include <cstdint>
#include <memory>
#include <string>

#include "net.h"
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

// Serves one viewer from `peer` (a dotted address) until a send fails or,
// while nothing is to be sent, the viewer has closed its connection.
void viewerConnection(ServerState& state, SnapshotCache& cache, net::Socket socket,
                      std::string peer);

} // namespace arena
