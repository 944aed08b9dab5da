#pragma once
// What the robot and viewer connections share: they live on the server's
// I/O threads (Boost.Asio), each on a strand of its own, and are registered
// so that the stop can close every one of them.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// windows.h, which Asio includes there, defines these two as empty words;
// other headers of the tree use them as names.
#undef near
#undef far

namespace arena {

using Strand = boost::asio::strand<boost::asio::io_context::executor_type>;
using TcpSocket = boost::asio::basic_stream_socket<boost::asio::ip::tcp, Strand>;

class Connection {
  public:
    virtual ~Connection() = default;
    // The server stops: the connection ends without a console line, once the
    // write it is sending has completed.
    virtual void closeByStop() = 0;
};

// The live connections of one server.
class Connections {
  public:
    void add(const std::shared_ptr<Connection>& connection);
    // From a connection's destructor.
    void remove(const Connection* connection);
    // Asks every live connection to close (closeByStop).
    void closeAll();
    // Waits at most `limit` until none is left; false when some still live.
    bool waitEmpty(std::chrono::milliseconds limit);
    size_t count();

  private:
    std::mutex lock_;
    std::condition_variable emptied_;
    std::map<const Connection*, std::weak_ptr<Connection>> live_;
};

} // namespace arena
