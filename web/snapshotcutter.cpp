#include "snapshotcutter.h"

namespace arena::web {

bool SnapshotCutter::feed(std::string_view bytes, bool afterPause, std::vector<Snapshot>& done) {
    if (bytes.empty()) return true;
    if (pending_.empty()) pendingStartsAfterPause_ = afterPause;
    size_t begin = 0;
    for (;;) {
        size_t end = bytes.find('$', begin);
        if (end == std::string_view::npos) break;
        if (pending_.empty()) {
            addRecord(bytes.substr(begin, end - begin), pendingStartsAfterPause_, done);
        } else {
            pending_.append(bytes.substr(begin, end - begin));
            addRecord(pending_, pendingStartsAfterPause_, done);
            pending_.clear();
        }
        // A record that begins right after another in the same receive had
        // no pause before it.
        pendingStartsAfterPause_ = false;
        begin = end + 1;
    }
    if (pending_.size() + (bytes.size() - begin) > maxPendingText) {
        reset();
        return false;
    }
    pending_.append(bytes.substr(begin));
    return true;
}

bool SnapshotCutter::pause(std::vector<Snapshot>& done) {
    if (!pending_.empty() || current_.empty()) return false;
    endSnapshot(done);
    return true;
}

void SnapshotCutter::reset() {
    pending_.clear();
    pendingStartsAfterPause_ = false;
    values_ = {};
    current_.clear();
    lastId_ = 0;
}

void SnapshotCutter::addRecord(std::string_view text, bool startsAfterPause,
                               std::vector<Snapshot>& done) {
    // An empty record ("$$") carries nothing to draw.
    if (text.empty()) return;
    parseViewerFields(text, values_);
    float id = values_[0];
    // "not greater" also holds for NaN, so a record without a usable id
    // starts a snapshot of its own.
    if (!current_.empty() &&
        (startsNewSnapshot(id, lastId_, startsAfterPause) || current_.size() >= maxRecords))
        endSnapshot(done);
    current_.push_back(values_);
    lastId_ = id;
}

void SnapshotCutter::endSnapshot(std::vector<Snapshot>& done) {
    done.push_back(std::move(current_));
    current_.clear();
}

} // namespace arena::web
