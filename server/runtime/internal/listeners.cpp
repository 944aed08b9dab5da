#include "listeners.h"

#include <boost/asio/post.hpp>

#include "console.h"
#include "servermessages.h"

namespace arena {

namespace {
// A listening socket, or an invalid one after its failure line.
net::Socket createListeningSocket(uint16_t port, const std::string& address,
                                  net::ListenError& error) {
    net::Socket listener = net::listenTcp(port, 10, error, address);
    switch (error) {
    case net::ListenError::create:
        errorLine(serverMessages().socketFailed);
        break;
    case net::ListenError::bind:
    case net::ListenError::inUse:
    case net::ListenError::address:
        errorLine(serverMessages().bindFailed);
        break;
    case net::ListenError::listen:
        errorLine(serverMessages().listenFailed);
        break;
    case net::ListenError::none:
        break;
    }
    return listener;
}
} // namespace

Listener::Listener(boost::asio::io_context& io, Placement place, uint16_t port,
                   const std::string& address, Accepted accepted)
    : place_(std::move(place)), strand_(boost::asio::make_strand(io)), acceptor_(strand_),
      retry_(strand_),
      accepted_(std::move(accepted)), port_(port) {
    ended_ = true; // until it listens: nothing to wait for
    net::Socket listener = createListeningSocket(port, address, error_);
    if (!listener.valid()) return;
    port_ = net::localPort(listener.fd());
    boost::system::error_code failed;
    acceptor_.assign(boost::asio::ip::tcp::v4(),
                     static_cast<boost::asio::ip::tcp::acceptor::native_handle_type>(
                         listener.fd()),
                     failed);
    if (failed) {
        errorLine(serverMessages().listenFailed);
        error_ = net::ListenError::listen;
        return;
    }
    listener.release();
    valid_ = true;
    ended_ = false;
}

void Listener::start() {
    if (!acceptor_.is_open()) return;
    boost::asio::post(strand_, [this] { accept(true); });
}

void Listener::accept(bool announce) {
    if (!acceptor_.is_open()) return;
    if (announce) consoleLine(serverMessages().waiting);
    // Each connection on a strand of its own, so that its handlers never run
    // at once on two I/O threads.
    acceptor_.async_accept(boost::asio::make_strand(place_()),
                           [this](const boost::system::error_code& error, TcpSocket socket) {
                               onAccept(error, std::move(socket));
                           });
}

void Listener::onAccept(const boost::system::error_code& error, TcpSocket socket) {
    namespace errc = boost::system::errc;
    if (error == boost::asio::error::operation_aborted || !acceptor_.is_open()) return;
    if (!error) {
        if (spareReleased_) {
            // Accepted in the spare's slot: served if descriptors are free
            // again, else refused.
            if (!spare_.reopen()) {
                errorLine(serverMessages().acceptFailed);
                boost::system::error_code ignored;
                socket.close(ignored);
                spareReleased_ = !spare_.reopen();
                if (lastOne_) return endNow(true);
                return accept(true);
            }
            spareReleased_ = false;
        }
        boost::system::error_code unknown;
        auto peer = socket.remote_endpoint(unknown);
        accepted_(std::move(socket), unknown ? std::string("0.0.0.0") : peer.address().to_string());
        if (lastOne_) return endNow(true);
        return accept(true);
    }
    if (error == errc::too_many_files_open || error == errc::too_many_files_open_in_system) {
        if (!spareReleased_) {
            // A full table fails every accept at once, whether or not anyone
            // is waiting: with the spare released the next accept waits for
            // a connection that has arrived.
            spare_.release();
            spareReleased_ = true;
            return accept(false);
        }
    } else if (error == boost::asio::error::connection_aborted ||
               error == boost::asio::error::interrupted) {
        // A connection reset before it was taken off the queue.
        return accept(false);
    }
    errorLine(serverMessages().acceptFailed);
    if (lastOne_) return endNow(true);
    retryLater();
}

void Listener::retryLater() {
    retry_.expires_after(std::chrono::milliseconds(10));
    retry_.async_wait([this](const boost::system::error_code& error) {
        if (!error) accept(true);
    });
}

void Listener::acceptOneMore() {
    boost::asio::post(strand_, [this] { lastOne_ = true; });
}

void Listener::endNow(bool announce) {
    if (announce && acceptor_.is_open()) consoleLine(serverMessages().ending);
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    retry_.cancel();
    std::lock_guard<std::mutex> hold(lock_);
    ended_ = true;
    endedChanged_.notify_all();
}

bool Listener::waitEnded(int limitMs) {
    std::unique_lock<std::mutex> hold(lock_);
    return endedChanged_.wait_for(hold, std::chrono::milliseconds(limitMs), [&] { return ended_; });
}

void Listener::close() {
    boost::asio::post(strand_, [this] { endNow(false); });
}

} // namespace arena
