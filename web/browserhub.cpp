/*
 * Keeps the set of open browser sessions and hands each message to them, remembering the latest
 * status and snapshot for those that join later.
 */
#include "browserhub.h"

#include <vector>

#include "browsersession.h"

namespace arena::web {

void BrowserHub::add(const std::shared_ptr<BrowserSession>& session) {
    sessions_.insert(session);
    // Null until the first status is set, so an early browser is sent nothing here.
    if (status_) session->sendStatus(status_);
    if (snapshot_) session->sendSnapshot(snapshot_);
}

void BrowserHub::setStatus(Message status) {
    status_ = status;
    for (auto session : std::vector(sessions_.begin(), sessions_.end()))
        session->sendStatus(status);
}

void BrowserHub::publishSnapshot(Message snapshot) {
    snapshot_ = snapshot;
    // A copy: a stalled browser leaves the set while this walks it.
    for (auto session : std::vector(sessions_.begin(), sessions_.end()))
        session->sendSnapshot(snapshot);
}

void BrowserHub::closeAll() {
    // Sessions leave the set later, when their pending read fails and fail() calls remove().
    for (auto session : std::vector(sessions_.begin(), sessions_.end()))
        session->close();
}

} // namespace arena::web
