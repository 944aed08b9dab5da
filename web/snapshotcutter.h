#pragma once
// The server's viewer stream cut into whole snapshots. The stream is records
// of 25 fields, each followed by ";", the record closed by "$", with nothing
// between snapshots; a record starts a new snapshot when its id is not greater
// than the previous record's id (ids ascend within a snapshot) or when at
// least 25 ms passed without data before its first byte.
//
// Pure: the caller tells it about pauses, so it needs no clock.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "viewerstream.h"

namespace arena::web {

// The records of one snapshot in stream order.
using Snapshot = std::vector<StreamRecord>;

// A pause without data of at least this long ends a snapshot.
constexpr int snapshotPauseMs = 25;

class SnapshotCutter {
  public:
    // Received text that holds no "$" stays below this many bytes; a stream
    // that piles up more is no viewer stream (feed returns false).
    static constexpr size_t maxPendingText = 64 * 1024;
    // A snapshot never holds more records; the next one starts a new snapshot.
    static constexpr size_t maxRecords = 1'000'000;

    // Takes one receive. `afterPause`: at least snapshotPauseMs passed without
    // data before it. Every snapshot completed by it is appended to `done`.
    // False when the pending text grew past maxPendingText (the cutter is then
    // reset and the stream should be dropped).
    bool feed(std::string_view bytes, bool afterPause, std::vector<Snapshot>& done);

    // The pause has come: ends the current snapshot if no record is half
    // received. True when a snapshot was appended to `done`.
    bool pause(std::vector<Snapshot>& done);

    // Forgets everything (a new connection).
    void reset();

    // Bytes of a record not yet closed by "$".
    size_t pendingBytes() const { return pending_.size(); }

  private:
    void addRecord(std::string_view text, bool startsAfterPause, std::vector<Snapshot>& done);
    void endSnapshot(std::vector<Snapshot>& done);

    std::string pending_;
    bool pendingStartsAfterPause_ = false;
    StreamRecord values_{}; // kept between records, as the Qt viewer does
    Snapshot current_;
    float lastId_ = 0;
};

} // namespace arena::web
