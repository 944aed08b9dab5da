/*
 * Keeps one viewer connection going as a chain of asynchronous steps: resolve, connect, then read
 * over and over, with a failure leading through retry back to connect. Received bytes go through
 * cutter_, and the snapshots it completes collect in done_ until publish hands them to the sink.
 * The read handler and the pause timer's handler share both without a lock, so they must not run
 * at the same time. The handlers capture this, so the object has to outlive them, even after stop.
 */
#include "upstream.h"

#include <iostream>

#include "webtexts.h"

namespace arena::web {

using Clock = std::chrono::steady_clock;

namespace {

void outLine(const std::string& text) {
    std::cout << (text + '\n') << std::flush;
}
void errLine(const std::string& text) {
    std::cerr << (text + '\n') << std::flush;
}

} // namespace

Upstream::Upstream(asio::io_context& io, std::string host, uint16_t port, Sink sink)
    : resolver_(io), socket_(io), pauseTimer_(io), retryTimer_(io), host_(std::move(host)),
      port_(port), sink_(std::move(sink)) {}

void Upstream::start() {
    sink_.status(false);
    connect();
}

void Upstream::stop() {
    // Set first and not cleared again: cancelled operations still run their handlers, as do those
    // already queued with success, and this flag makes them return early.
    stopped_ = true;
    beast::error_code ec;
    resolver_.cancel();
    socket_.close(ec);
    pauseTimer_.cancel();
    retryTimer_.cancel();
}

void Upstream::connect() {
    if (stopped_) return;
    resolver_.async_resolve(
        tcp::v4(), host_, std::to_string(port_),
        [this](beast::error_code ec, tcp::resolver::results_type results) {
            if (stopped_) return;
            if (ec) {
                unreachable(ec);
                return;
            }
            // Tries the resolved addresses in turn, all of them IPv4 because of tcp::v4() above;
            // ec is set when none could be connected.
            asio::async_connect(socket_, results,
                                [this](beast::error_code ec, const tcp::endpoint&) {
                                    if (stopped_) return;
                                    if (ec) {
                                        unreachable(ec);
                                        return;
                                    }
                                    connected();
                                });
        });
}

void Upstream::unreachable(beast::error_code ec) {
    beast::error_code ignored;
    socket_.close(ignored);
    // Said once until the server is reached again, not at every attempt.
    if (!toldUnreachable_) {
        errLine(arena::fillIn(webMessages().cannotReach, {host_, std::to_string(port_), ec.message(),
                                             std::to_string(reconnectPauseMs)}));
        toldUnreachable_ = true;
    }
    retry();
}

void Upstream::retry() {
    retryTimer_.expires_after(std::chrono::milliseconds(reconnectPauseMs));
    retryTimer_.async_wait([this](beast::error_code ec) {
        if (!ec) connect();
    });
}

void Upstream::connected() {
    toldUnreachable_ = false;
    cutter_.reset();
    lastData_ = Clock::time_point{};
    outLine(arena::fillIn(webMessages().connected, {host_, std::to_string(port_)}));
    sink_.status(true);
    read();
}

void Upstream::lost(const std::string& why) {
    beast::error_code ignored;
    socket_.close(ignored);
    pauseTimer_.cancel();
    cutter_.reset();
    errLine(arena::fillIn(webMessages().lost, {host_, std::to_string(port_), why,
                              std::to_string(reconnectPauseMs)}));
    // The line just printed already announces the next attempt, so failed retries stay silent
    // until a connection succeeds.
    toldUnreachable_ = true;
    sink_.status(false);
    retry();
}

void Upstream::read() {
    socket_.async_read_some(asio::buffer(buffer_), [this](beast::error_code ec, size_t size) {
        if (stopped_) return;
        if (ec) {
            lost(ec == asio::error::eof ? std::string(webMessages().serverClosed) : ec.message());
            return;
        }
        Clock::time_point now = Clock::now();
        bool afterPause = now - lastData_ >= std::chrono::milliseconds(snapshotPauseMs);
        lastData_ = now;
        done_.clear();
        // The cutter copies what it keeps, so buffer_ is free again before read() hands it to the
        // next receive.
        if (!cutter_.feed(std::string_view(buffer_.data(), size), afterPause, done_)) {
            lost(std::string(webMessages().notViewerStream));
            return;
        }
        publish();
        // A new receive moves the deadline and ends the earlier wait with an error. After 25 ms of
        // silence the last snapshot goes out without waiting for another record to show that it is
        // complete.
        pauseTimer_.expires_after(std::chrono::milliseconds(snapshotPauseMs));
        pauseTimer_.async_wait([this](beast::error_code ec) {
            if (ec || stopped_) return;
            done_.clear();
            if (cutter_.pause(done_)) publish();
        });
        read();
    });
}

void Upstream::publish() {
    // seq_ is not reset by a reconnect, so the numbers run on across connections.
    for (const Snapshot& snapshot : done_)
        sink_.snapshot(++seq_, snapshot);
}

} // namespace arena::web
