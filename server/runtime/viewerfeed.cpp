/*
 * Each viewer's thread loops here, fetching a snapshot text, pausing and sending it. Viewers share
 * the text through the cache, which compares table versions under the table lock. Threads that
 * miss together each format their own copy.
 */
#include "viewerfeed.h"

#include <chrono>
#include <thread>
#include <vector>

#include "console.h"
#include "platform.h"
#include "sectionguard.h"
#include "snapshot.h"

namespace arena {

std::shared_ptr<const std::string> SnapshotCache::snapshot(ServerState& state) {
    std::shared_ptr<const std::string> message;
    std::vector<FeedRecord> records;
    uint64_t version;
    {
        TableLock::Hold csh = state.tableLock.lockForReading();
        state.world.robots.fillWalk();
        version = state.world.robots.version();
        // The null check matters because version_ starts at 0, which alone could pass for a cached
        // version.
        if (text_ && version_ == version)
            message = text_;
        else
            records = feedRecords(state.world.robots);
    }
    if (!message) {
        message = std::make_shared<const std::string>(feedText(records));
        TableLock::Hold csh = state.tableLock.lockForReading();
        // The lock was released while formatting, so another viewer may have stored a newer text:
        // with version 7 built here and 8 cached, 8 stays and this caller still gets 7.
        if (!text_ || version > version_) {
            text_ = message;
            version_ = version;
        }
    }
    return message;
}

void viewerConnection(ServerState& state, SnapshotCache& cache, net::Socket socket,
                      std::string peer) {
    lowerConnectionPriority();
    { SectionGuard csh(state.connectionLock); }
    consoleLine("Někdo se připojil z adresy: " + peer);
    for (;;) {
        // Shared ownership keeps this text alive through the pause and send, even if the cache
        // replaces it.
        std::shared_ptr<const std::string> message = cache.snapshot(state);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (message->empty()) {
            // Nothing to send cannot fail, so a departed viewer is noticed here.
            if (net::peerHasClosed(socket.fd())) return;
            continue;
        }
        if (!net::sendAll(socket.fd(), message->data(), message->size())) {
            errorLine("Problém s odesláním dat");
            return;
        }
    }
}

} // namespace arena
