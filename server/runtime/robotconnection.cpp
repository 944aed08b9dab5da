#include "robotconnection.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <climits>
#include <optional>

#include "commands.h"
#include "console.h"
#include "numbertext.h"
#include "protocol.h"
#include "sectionguard.h"
#include "servermessages.h"

namespace arena {

namespace {
using protocol::maxStepTicks; // the most ticks one "step" waits for
// Requests read ahead while one waits: past this, reading pauses until the
// wait ends (a peer that closes then is noticed once it is read again).
constexpr size_t readAheadLimit = 64 * 1024;

// A robot's name on one console line: control characters become '?'.
std::string printableName(const std::string& name) {
    std::string out = name;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return out;
}

std::string tickPrefix(const ServerState& state, int id) {
    return fillIn(serverMessages().tickRobot, {std::to_string(state.ticksRun.load()), std::to_string(id)});
}
} // namespace

// Ids run up to INT_MAX - 1; at INT_MAX the counter stays put and -1 is returned, so the increment
// never overflows.
int drawRobotId(ServerState& state) {
    SectionGuard csh(state.connectionLock);
    if (state.nextRobotId == INT_MAX) return -1;
    return state.nextRobotId++;
}

RobotConnection::RobotConnection(ServerState& state, Connections& connections, TcpSocket socket,
                                 std::string peer, int id)
    : state_(state), connections_(connections), socket_(std::move(socket)),
      peer_(std::move(peer)), id_(id) {}

RobotConnection::~RobotConnection() {
    connections_.remove(this);
}

void RobotConnection::start() {
    // Replies go out as soon as they are written: a pipelining client's next
    // replies must not wait for its acknowledgement of the previous ones.
    boost::system::error_code ignored;
    socket_.set_option(boost::asio::ip::tcp::no_delay(true), ignored);
    consoleLine(fillIn(serverMessages().robotConnected, {peer_}));
    boost::asio::post(socket_.get_executor(), [self = shared_from_this()] { self->read(); });
}

void RobotConnection::closeByStop() {
    boost::asio::post(socket_.get_executor(), [self = shared_from_this()] {
        self->stopped_ = true;
        // The reply being written is let finish; everything else ends now.
        if (self->writing_)
            self->ending_ = true;
        else
            self->end(Ending::byStop);
    });
}

void RobotConnection::read() {
    if (reading_ || ended_ || peerClosed_ || ending_ || overLimit() ||
        framer_.pendingSize() >= readAheadLimit)
        return;
    reading_ = true;
    socket_.async_read_some(boost::asio::buffer(buffer_),
                            [self = shared_from_this()](const boost::system::error_code& error,
                                                        size_t size) { self->onRead(error, size); });
}

void RobotConnection::onRead(const boost::system::error_code& error, size_t size) {
    reading_ = false;
    if (ended_) return;
    if (error) {
        peerClosed_ = true;
        if (error == boost::asio::error::operation_aborted) return;
        if (error == boost::asio::error::eof && wait_ == Wait::step && !out_.empty()) {
            // A peer that only stopped sending while its step waits leaves
            // the barrier at once, and still gets the replies held back
            // for the step.
            wait_ = Wait::none;
            leaveBarrier();
            endAfterReplies();
            flush();
            return;
        }
        // A peer that closes while its request waits leaves at once; the
        // requests read before the close have run already.
        end(error == boost::asio::error::eof ? Ending::peerClosed : Ending::receiveFailed);
        return;
    }
    framer_.append(buffer_.data(), size);
    runRequests();
    read();
}

void RobotConnection::runRequests() {
    std::optional<TableLock::Hold> hold;
    std::vector<std::string> lines; // verbose lines, written after the lock is left
    std::string text;
    while (!ended_ && !ending_ && wait_ == Wait::none && !overLimit()) {
        RequestFramer::Next next = framer_.next(text);
        if (next == RequestFramer::Next::incomplete) break;
        if (next == RequestFramer::Next::tooLong) {
            errorLine(serverMessages().requestTooLong);
            endAfterReplies();
            break;
        }
        size_t lineFeed = text.find('\n');
        std::string word = text.substr(0, lineFeed);
        if (text == "finish\n") {
            if (state_.verbose) lines.push_back(tickPrefix(state_, id_) + std::string(serverMessages().finished));
            endAfterReplies();
            break;
        }
        if (word == "step") {
            // Waits for ticks outside every lock of the world.
            hold.reset();
            int count = stringToInt(lineFeed == std::string::npos ? std::string()
                                                                  : text.substr(lineFeed + 1));
            count = std::clamp(count, 1, maxStepTicks);
            wait_ = Wait::step;
            stepOwed_ = true;
            uint64_t serial = ++stepSerial_;
            state_.clock.startStep(id_, count, [self = shared_from_this(), serial](Clock::Step step) {
                boost::asio::post(self->socket_.get_executor(), [self, serial, step] {
                    self->onStepDone(serial, step.ticks, step.stopped);
                });
            });
            break;
        }
        if (word == "replyEnd") {
            // Only the exact argument "1" turns it on; anything else, off.
            replyEnds_ = text == "replyEnd\n1";
            reply("1");
            continue;
        }
        // Many requests in a row run under one hold of the lock; in the
        // default manner a tick that asks for it goes first.
        if (hold && state_.tableLock.tickWaits()) hold.reset();
        if (!hold) hold.emplace(state_.tableLock.lockForCommand());
        CommandContext context;
        std::string answer = executeRequest(state_.world, text, id_, &context);
        if (context.mustWait) {
            // "rs232get" with nothing queued: no command of another
            // connection fills the queue, so only the peer's close or the
            // stop ends this wait.
            hold.reset();
            wait_ = Wait::serial;
            state_.clock.enterSerialWait(id_);
            break;
        }
        if (state_.verbose && word == "connect")
            lines.push_back(tickPrefix(state_, id_) +
                            fillIn(serverMessages().registered,
                                   {printableName(lineFeed == std::string::npos
                                                      ? std::string()
                                                      : text.substr(lineFeed + 1)),
                                    peer_}));
        else if (state_.verbose && word == "finish")
            lines.push_back(tickPrefix(state_, id_) + std::string(serverMessages().finished));
        reply(std::move(answer));
    }
    hold.reset();
    for (const std::string& line : lines)
        consoleLine(line);
    // Pipelined, the replies before a waiting step go out with its reply:
    // one write a tick instead of two. The peer has sent the step already,
    // so it has nothing to do with them before the tick.
    if (wait_ == Wait::step && replyEnds_) return;
    flush();
}

void RobotConnection::reply(std::string text, bool ofStep) {
    out_ += text;
    if (replyEnds_) out_.push_back('\0');
    if (ofStep) ++stepsInOut_;
}

void RobotConnection::flush() {
    if (writing_ || ended_ || out_.empty()) {
        if (!writing_ && ending_ && out_.empty()) end(stopped_ ? Ending::byStop : Ending::normal);
        return;
    }
    writing_ = true;
    sending_.swap(out_);
    stepsInSending_ = stepsInOut_;
    stepsInOut_ = 0;
    boost::asio::async_write(socket_, boost::asio::buffer(sending_),
                             [self = shared_from_this()](const boost::system::error_code& error,
                                                         size_t) { self->onWritten(error); });
}

void RobotConnection::onWritten(const boost::system::error_code& error) {
    writing_ = false;
    for (; stepsInSending_ > 0; --stepsInSending_)
        state_.clock.stepAnswered();
    sending_.clear();
    if (ended_) return;
    if (error) {
        end(error == boost::asio::error::operation_aborted ? Ending::byStop : Ending::sendFailed);
        return;
    }
    if (ending_ && stopped_) {
        end(Ending::byStop);
        return;
    }
    runRequests(); // those held back while the replies were over their limit
    read();
}

void RobotConnection::onStepDone(uint64_t serial, int64_t ticks, bool stopped) {
    if (ended_ || wait_ != Wait::step || serial != stepSerial_) return;
    wait_ = Wait::none;
    stepOwed_ = false;
    reply(std::to_string(ticks), true);
    if (stopped) {
        // The server stops: this reply is the last.
        endAfterReplies();
        flush();
        return;
    }
    runRequests();
    read();
}

void RobotConnection::endAfterReplies() {
    ending_ = true;
}

void RobotConnection::leaveBarrier() {
    state_.clock.leave(id_);
    if (stepOwed_) state_.clock.stepAnswered();
    stepOwed_ = false;
}

void RobotConnection::end(Ending how) {
    if (ended_) return;
    ended_ = true;
    if (how == Ending::receiveFailed && !stopped_) errorLine(serverMessages().receiveFailed);
    if (how == Ending::sendFailed && !stopped_) errorLine(serverMessages().robotSendFailed);
    leaveBarrier();
    for (; stepsInOut_ > 0; --stepsInOut_)
        state_.clock.stepAnswered();
    {
        TableLock::Hold csh = state_.tableLock.lockForCommand();
        executeRequest(state_.world, "finish\n", id_);
    }
    if (state_.verbose && !stopped_) consoleLine(tickPrefix(state_, id_) + std::string(serverMessages().connectionEnded));
    boost::system::error_code ignored;
    socket_.shutdown(boost::asio::socket_base::shutdown_both, ignored);
    socket_.close(ignored);
}

} // namespace arena
