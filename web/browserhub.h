#pragma once
// Every browser's WebSocket, the last status and the last snapshot. A status
// or snapshot is encoded once, and the one shared message is handed to every
// browser: what a browser costs per snapshot does not grow with the size of
// the snapshot or with how far behind it is.

#include <memory>
#include <set>

#include "asio.h"

namespace arena::web {

class BrowserSession;

class BrowserHub {
  public:
    // A browser whose handshake is done: it gets the last status and snapshot.
    void add(const std::shared_ptr<BrowserSession>& session);
    void remove(const std::shared_ptr<BrowserSession>& session) { sessions_.erase(session); }
    void setStatus(Message status);
    void publishSnapshot(Message snapshot);
    void closeAll();
    size_t size() const { return sessions_.size(); }

  private:
    std::set<std::shared_ptr<BrowserSession>> sessions_;
    Message status_;
    Message snapshot_;
};

} // namespace arena::web
