/*
 * Sends each viewer a repeating snapshot of the robot table through a chain of asynchronous
 * handlers. A timer wait leads to a send, and the completed write starts the next wait, so a
 * connection has at most one write under way. A separate read loop runs beside the chain only to
 * notice that the peer has gone. Each handler holds a shared pointer to its connection, which is
 * destroyed once the last of them is released.
 */
#include "viewerfeed.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <vector>

#include "console.h"
#include "snapshot.h"
#include "servermessages.h"

namespace arena {

namespace {
constexpr auto viewerPeriod = std::chrono::milliseconds(50);
}

std::shared_ptr<const std::string> SnapshotCache::snapshot(ServerState& state) {
    std::shared_ptr<const std::string> message;
    std::vector<FeedRecord> records;
    uint64_t version;
    {
        TableLock::Hold csh = state.tableLock.lockForReading();
        state.world.robots.fillWalk();
        // Read under the same hold as the records, so the number and the copied rows describe one
        // state of the table.
        version = state.world.robots.version();
        if (text_ && version_ == version)
            message = text_;
        else
            records = feedRecords(state.world.robots);
    }
    if (!message) {
        message = std::make_shared<const std::string>(feedText(records));
        TableLock::Hold csh = state.tableLock.lockForReading();
        // The lock was free while the text was built, so another viewer may have stored a newer
        // one: a text of version 7 finished after version 8 is returned to its caller but not
        // cached.
        if (!text_ || version > version_) {
            text_ = message;
            version_ = version;
        }
    }
    return message;
}

ViewerConnection::ViewerConnection(ServerState& state, SnapshotCache& cache,
                                   Connections& connections, TcpSocket socket, std::string peer)
    : state_(state), cache_(cache), connections_(connections), socket_(std::move(socket)),
      timer_(socket_.get_executor()), peer_(std::move(peer)) {}

ViewerConnection::~ViewerConnection() {
    connections_.remove(this);
}

void ViewerConnection::start() {
    consoleLine(fillIn(serverMessages().viewerConnected, {peer_}));
    boost::asio::post(socket_.get_executor(), [self = shared_from_this()] {
        self->read();
        self->pause();
    });
}

void ViewerConnection::closeByStop() {
    boost::asio::post(socket_.get_executor(), [self = shared_from_this()] {
        self->stopped_ = true;
        // With a write in flight the end is left to its handler, which sees stopped_ once the
        // write completes.
        if (!self->writing_) self->end(false);
    });
}

void ViewerConnection::read() {
    socket_.async_read_some(boost::asio::buffer(discard_),
                            [self = shared_from_this()](const boost::system::error_code& error,
                                                        size_t) {
                                if (self->ended_) return;
                                if (!error) {
                                    self->read();
                                    return;
                                }
                                // Noticed here; reported at its next send.
                                self->peerGone_ = true;
                            });
}

void ViewerConnection::pause() {
    timer_.expires_after(viewerPeriod);
    timer_.async_wait([self = shared_from_this()](const boost::system::error_code& error) {
        if (!error && !self->ended_) self->send();
    });
}

void ViewerConnection::send() {
    if (peerGone_) {
        // A viewer that has closed takes no more data: its next send fails.
        end(true);
        return;
    }
    std::shared_ptr<const std::string> message = cache_.snapshot(state_);
    if (message->empty()) {
        pause();
        return;
    }
    writing_ = true;
    // The handler's copy of message keeps the buffer alive until the write completes, even if the
    // cache has moved on to another text.
    boost::asio::async_write(
        socket_, boost::asio::buffer(*message),
        [self = shared_from_this(), message](const boost::system::error_code& error, size_t) {
            self->writing_ = false;
            if (self->ended_) return;
            if (error || self->stopped_) {
                self->end(error && error != boost::asio::error::operation_aborted);
                return;
            }
            self->pause();
        });
}

void ViewerConnection::end(bool failed) {
    // Later calls do nothing; handlers that the cancel and close below complete find ended_ set
    // and start nothing new.
    if (ended_) return;
    ended_ = true;
    if (failed && !stopped_) errorLine(serverMessages().viewerSendFailed);
    boost::system::error_code ignored;
    timer_.cancel();
    socket_.shutdown(boost::asio::socket_base::shutdown_both, ignored);
    socket_.close(ignored);
}

} // namespace arena
