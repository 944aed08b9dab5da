#pragma once
// The two listeners: each accepts connections on the I/O threads and hands
// every accepted one on.

#include <boost/asio/steady_timer.hpp>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "connection.h"
#include "net.h"
#include "platform.h"

namespace arena {

class Listener {
  public:
    // Serves one accepted connection from `peer` (a dotted address).
    using Accepted = std::function<void(TcpSocket socket, std::string peer)>;

    // Which I/O context serves the next accepted connection.
    using Placement = std::function<boost::asio::io_context&()>;

    // Listens on `port` (0: the system picks one) at `address` (empty: every
    // local address) on `io`; after a failure its line is written and the
    // listener is invalid (error() says why).
    Listener(boost::asio::io_context& io, Placement place, uint16_t port,
             const std::string& address, Accepted accepted);
    bool valid() const { return valid_; }
    net::ListenError error() const { return error_; }
    uint16_t port() const { return port_; }

    // Starts accepting: "Cekam na nove spojeni..." before every accept.
    void start();
    // The stop: the next accept is the last one. The connection it brings is
    // handed on, then "Končím", and the listener closes.
    void acceptOneMore();
    // Waits at most `limitMs` for that last accept; true when it came.
    bool waitEnded(int limitMs);
    // Closes at once, without a line.
    void close();

  private:
    void accept(bool announce);
    void onAccept(const boost::system::error_code& error, TcpSocket socket);
    void endNow(bool announce);
    void retryLater();

    Placement place_;
    Strand strand_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer retry_;
    Accepted accepted_;
    SpareDescriptor spare_;
    bool spareReleased_ = false;
    bool lastOne_ = false; // set by acceptOneMore
    bool valid_ = false;
    net::ListenError error_ = net::ListenError::none;
    uint16_t port_ = 0;
    std::mutex lock_; // guards ended_
    std::condition_variable endedChanged_;
    bool ended_ = false;
};

} // namespace arena
