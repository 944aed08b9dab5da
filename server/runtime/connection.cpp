/*
 * Lists live connections under one mutex by weak reference, so the list never keeps one alive. The
 * removal that empties it wakes waitEmpty, which returns at once if nothing is listed.
 */
#include "connection.h"

#include <vector>

namespace arena {

void Connections::add(const std::shared_ptr<Connection>& connection) {
    std::lock_guard<std::mutex> hold(lock_);
    live_[connection.get()] = connection;
}

void Connections::remove(const Connection* connection) {
    std::lock_guard<std::mutex> hold(lock_);
    live_.erase(connection);
    if (live_.empty()) emptied_.notify_all();
}

void Connections::closeAll() {
    std::vector<std::shared_ptr<Connection>> open;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // A connection whose last reference has gone, but whose entry is still listed, locks to
        // null and is skipped.
        for (auto& [key, weak] : live_)
            if (auto connection = weak.lock()) open.push_back(std::move(connection));
    }
    // Outside the lock: the last reference may go here, and its destructor
    // removes it.
    for (auto& connection : open)
        connection->closeByStop();
}

bool Connections::waitEmpty(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> hold(lock_);
    return emptied_.wait_for(hold, limit, [&] { return live_.empty(); });
}

size_t Connections::count() {
    std::lock_guard<std::mutex> hold(lock_);
    return live_.size();
}

} // namespace arena
