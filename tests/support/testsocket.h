#pragma once
// A blocking loopback TCP client for tests, with time limits on every receive.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net.h"

class TestSocket {
  public:
    explicit TestSocket(uint16_t port); // connects to 127.0.0.1:port, retrying briefly
    bool connected() const { return socket_.valid(); }
    int fd() const { return socket_.fd(); }

    bool sendBytes(const std::string& bytes);
    // A robot request: type, line feed, value, NUL; then one reply.
    std::string request(const std::string& type, const std::string& value = "");
    // One receive; "" when closed; "<timeout>" when nothing came within `limit`.
    std::string receiveOnce(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Receives until `count` bytes have arrived or the limit passes.
    std::string receiveAtLeast(size_t count,
                               std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Receives until `count` NUL-ended replies have arrived (after "replyEnd 1")
    // or the limit passes; the replies without their NULs, then any bytes left
    // over as one more entry.
    std::vector<std::string> receiveReplies(size_t count,
                                            std::chrono::milliseconds limit = std::chrono::seconds(10));
    // True when the peer closes the connection within `limit`.
    bool waitClosed(std::chrono::milliseconds limit = std::chrono::seconds(10));
    void shutdownWrite();
    void close() { socket_.close(); }

  private:
    // Receives while more(what came so far) holds, until the peer closes or
    // the limit passes.
    std::string receiveWhile(const std::function<bool(const std::string&)>& more,
                             std::chrono::milliseconds limit);

    arena::net::Socket socket_;
};

// The fields of the complete records in a piece of viewer stream (each ended
// by "$", fields split at ";"); an incomplete last record is left out.
std::vector<std::vector<std::string>> viewerRecords(const std::string& stream);
