#pragma once
// One robot connection, served on the I/O threads: requests framed from the
// byte stream, executed in order under the command lock, their replies
// written in the same order. A "step" or an "rs232get" with nothing queued
// parks the connection without holding a thread; reading goes on meanwhile,
// so that a peer that closes is noticed at once.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "connection.h"
#include "framer.h"
#include "serverstate.h"

namespace arena {

// The id for the next robot connection, drawn under connectionLock in the
// order connections are accepted; -1 once ids are used up.
int drawRobotId(ServerState& state);

// Replies waiting to be sent beyond this many bytes stop the reading and the
// executing of requests, until the peer has taken them.
constexpr size_t unsentReplyLimit = 64 * 1024;

class RobotConnection : public Connection,
                        public std::enable_shared_from_this<RobotConnection> {
  public:
    RobotConnection(ServerState& state, Connections& connections, TcpSocket socket,
                    std::string peer, int id);
    ~RobotConnection() override;
    // The console line of the new connection, then its first read.
    void start();
    void closeByStop() override;

  private:
    enum class Wait { none, step, serial };
    enum class Ending { normal, peerClosed, receiveFailed, sendFailed, byStop };

    void read();
    void onRead(const boost::system::error_code& error, size_t size);
    // Executes the framed requests in order until one must wait, the replies
    // are over their limit, or none is left; then writes the replies (when
    // pipelined, not before a waiting step's own).
    void runRequests();
    void reply(std::string text, bool ofStep = false);
    void flush();
    void onWritten(const boost::system::error_code& error);
    void onStepDone(uint64_t serial, int64_t ticks, bool stopped);
    // Ends once the replies are sent.
    void endAfterReplies();
    // The connection no longer steps: it leaves the barrier, and a step it
    // owes a reply will never have one.
    void leaveBarrier();
    void end(Ending how);
    bool overLimit() const { return out_.size() + sending_.size() > unsentReplyLimit; }

    ServerState& state_;
    Connections& connections_;
    TcpSocket socket_;
    const std::string peer_;
    const int id_;
    RequestFramer framer_;
    std::array<char, maxRequestSize> buffer_;
    bool reading_ = false, writing_ = false;
    bool peerClosed_ = false; // the read side has ended
    bool ending_ = false;     // ends once the replies are sent
    bool ended_ = false;
    bool stopped_ = false;    // closed by the stop: no console line
    bool replyEnds_ = false;  // "replyEnd 1": every reply ends with a NUL
    Wait wait_ = Wait::none;
    uint64_t stepSerial_ = 0; // which step a late callback belongs to
    bool stepOwed_ = false;   // a step started and not yet replied to
    std::string out_, sending_;
    int stepsInOut_ = 0, stepsInSending_ = 0; // step replies in each, still owed
};

} // namespace arena
