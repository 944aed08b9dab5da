/*
 * Runs one WebSocket as two callback chains: readLoop() keeps a read pending, and pump() writes
 * one message at a time from the two waiting slots. Each handler holds a shared_ptr to the
 * session, which keeps it alive while an operation is pending. An error in either chain goes to
 * fail(), which takes the session out of the hub.
 */
#include "browsersession.h"

#include "browserhub.h"

namespace arena::web {

using Clock = std::chrono::steady_clock;

BrowserSession::BrowserSession(beast::tcp_stream&& stream, BrowserHub& hub)
    : ws_(std::move(stream)), hub_(hub) {}

void BrowserSession::start(http::request<http::string_body> request) {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(4096);
    ws_.auto_fragment(false);
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
        // The hub does not know the session yet, so there is nothing to remove.
        if (ec) return;
        self->hub_.add(self);
        self->readLoop();
    });
}

void BrowserSession::sendStatus(Message status) {
    nextStatus_ = std::move(status);
    pump();
}

void BrowserSession::sendSnapshot(Message snapshot) {
    // The age of a write is checked only when a snapshot arrives; exactly 10 s is still tolerated.
    if (writing_ && Clock::now() - writeStart_ > std::chrono::milliseconds(stalledBrowserMs)) {
        close();
        return;
    }
    nextSnapshot_ = std::move(snapshot);
    pump();
}

void BrowserSession::close() {
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().close(ec);
}

void BrowserSession::pump() {
    if (writing_ || closed_) return;
    // A status goes before the snapshot waiting beside it.
    Message& next = nextStatus_ ? nextStatus_ : nextSnapshot_;
    if (!next) return;
    // Holds the text while async_write reads it; non-null also means busy, as the stream allows
    // one write at a time.
    writing_ = std::move(next);
    next.reset();
    writeStart_ = Clock::now();
    ws_.text(true);
    ws_.async_write(asio::buffer(*writing_),
                    [self = shared_from_this()](beast::error_code ec, size_t) {
                        self->writing_.reset();
                        if (ec) {
                            self->fail();
                            return;
                        }
                        self->pump();
                    });
}

// Whatever a browser sends is read and thrown away; reading also answers its
// pings and notices its close.
void BrowserSession::readLoop() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, size_t) {
        if (ec) {
            self->fail();
            return;
        }
        self->buffer_.clear();
        self->readLoop();
    });
}

void BrowserSession::fail() {
    // Read and write can both fail; the second call stops here.
    if (closed_) return;
    closed_ = true;
    nextStatus_.reset();
    nextSnapshot_.reset();
    close();
    hub_.remove(shared_from_this());
}

} // namespace arena::web
