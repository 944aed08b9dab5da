// A robot's one connection to the server: settings, registration and the
// request/reply exchange that every robot command goes through.

#include <climits>
#include <cstdint>
#include <iostream>
#include <limits>
#include <optional>

#include "arena/robot.h"
#include "consolelines.h"
#include "environment.h"
#include "net.h"
#include "numbertext.h"
#include "requestlimit.h"
#include "robotmessages.h"

namespace arena {

namespace {

// The longest request text the server takes, its terminator not counted.
constexpr size_t maxRequestText = maxRequestSize - 1;
constexpr size_t replyBufferSize = 4096;
// With replies ended by NUL bytes, a reply longer than this is taken for a
// faulty peer rather than buffered without end.
constexpr size_t maxEndedReply = 65536;

// A text of the message table as the C string it was written as.
const char* cText(std::string_view tableText) {
    return tableText.data(); // the table's texts are string literals
}

// The exchange's failure lines, chosen once.
const char* const sendFailureText = cText(robotMessages().sendFailed);
const char* const receiveFailureText = cText(robotMessages().receiveFailed);
const char* const timeoutText = cText(robotMessages().timedOut);

} // namespace

struct Robot::Channel {
    net::Socket connection;
    // Set when the connection is given up (a failed send, a time-out): every
    // later exchange fails the same way, without touching the network again.
    Error givenUp = Error::none;
    int replyTimeout = 0;
    // Pipelining: replyEndAsked once "replyEnd 1" has been sent on this
    // connection, replyEnd when the server answered that every reply now
    // ends in a NUL byte. `received` keeps what came after the last NUL.
    bool replyEndAsked = false;
    bool replyEnd = false;
    std::string received;
};

const char* errorText(Error error) {
    switch (error) {
    case Error::none:
        return "no error";
    case Error::notConnected:
        return "not connected";
    case Error::sendFailed:
        return "send failed";
    case Error::receiveFailed:
        return "receive failed";
    case Error::closedByServer:
        return "closed by the server";
    case Error::timedOut:
        return "timed out";
    }
    return "unknown error";
}

Robot::Robot() : channel_(std::make_unique<Channel>()) {
    lockstep_ = environment::lockstep();
}
Robot::~Robot() = default;
Robot::Robot(Robot&&) noexcept = default;
Robot& Robot::operator=(Robot&&) noexcept = default;

void Robot::outLine(const char* text) {
    if (!quiet_) std::cout << text << std::endl;
}

void Robot::errLine(const char* text) {
    if (!quiet_) writeErrorLine(text);
}

bool Robot::readLine(std::string& line) {
    if (!std::getline(std::cin, line)) {
        errLine(cText(robotMessages().inputFailed));
        return false;
    }
    return true;
}

bool Robot::readPort() {
    // Formatted input: white space and blank lines before the number are
    // skipped; the rest of its line is dropped so that a later prompt reads
    // the next line.
    long long port = 0;
    if (!(std::cin >> port) || port < INT_MIN || port > INT_MAX) {
        std::cin.clear();
        std::cin.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
        errLine(cText(robotMessages().inputFailed));
        return false;
    }
    std::cin.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    std::cin.clear();
    serverPort = static_cast<int>(port);
    return true;
}

// Looks only at local state and sends nothing, so a server that has gone away is noticed by the
// next exchange, not here.
bool Robot::connected() const {
    return channel_->connection.valid() && channel_->givenUp == Error::none;
}

void Robot::setReplyTimeout(int milliseconds) {
    channel_->replyTimeout = milliseconds > 0 ? milliseconds : 0;
}

void Robot::setQuiet(bool quiet) {
    quiet_ = quiet;
}

void Robot::setLockstep(bool on) {
    lockstep_ = on;
}

void Robot::setDefaults() {
    // A prompt whose value the environment gives is not printed.
    std::optional<std::string> host = environment::text("ARENA_HOST");
    std::optional<int> port = environment::port(quiet_);
    robotName = environment::text("ARENA_NAME").value_or("Velotar");
    if (!quiet_ && !host) std::cout << robotMessages().serverPrompt << std::flush;
    serverName = host.value_or("localhost");
    if (!quiet_ && !port) std::cout << robotMessages().portPrompt << std::flush;
    serverPort = port.value_or(1111);
}

void Robot::settingsFromEnvironment() {
    if (robotName.empty()) robotName = environment::text("ARENA_NAME").value_or("");
    if (serverName.empty()) serverName = environment::text("ARENA_HOST").value_or("");
    if (serverPort == 0) serverPort = environment::port(quiet_).value_or(0);
}

bool Robot::connectToServer() {
    lastError_ = Error::notConnected;
    settingsFromEnvironment();
    if (robotName.empty()) {
        outLine(cText(robotMessages().askName));
        if (!readLine(robotName)) return false;
    }
    if (serverName.empty()) {
        outLine(cText(robotMessages().askHost));
        if (!readLine(serverName)) return false;
    }
    if (serverPort == 0) {
        outLine(cText(robotMessages().askPort));
        if (!readPort()) return false;
    }

    channel_->connection.close();
    net::ConnectError error = net::ConnectError::none;
    auto port = static_cast<uint16_t>(static_cast<uint32_t>(serverPort) & 0xffffu);
    net::Socket opened = net::connectTcp(serverName, port, error);
    switch (error) {
    case net::ConnectError::none:
        break;
    case net::ConnectError::lookup:
        errLine(fillIn(robotMessages().badAddress, {serverName}).c_str());
        return false;
    case net::ConnectError::create:
        errLine(cText(robotMessages().socketFailed));
        return false;
    case net::ConnectError::connect:
        errLine(fillIn(robotMessages().cannotConnect, {serverName, std::to_string(port)}).c_str());
        return false;
    }
    channel_->connection = std::move(opened);
    channel_->givenUp = Error::none;
    channel_->replyEndAsked = false;
    channel_->replyEnd = false;
    channel_->received.clear();

    for (;;) {
        std::string reply = sendCommand("connect", robotName);
        // A name too long to send never registered the robot.
        if (lastError_ == Error::sendFailed || lastError_ == Error::timedOut) {
            channel_->connection.close();
            return false;
        }
        if (reply != "0") break;
        outLine(cText(robotMessages().nameTaken));
        outLine(cText(robotMessages().askOtherName));
        if (!readLine(robotName)) {
            channel_->connection.close();
            lastError_ = Error::notConnected;
            return false;
        }
    }
    outLine(
        fillIn(robotMessages().connected, {serverName, std::to_string(port), robotName}).c_str());
    return true;
}

std::string Robot::exchange(const std::string& request) {
    if (request.size() > maxRequestText) {
        errLine(sendFailureText);
        lastError_ = Error::sendFailed;
        return {};
    }
    std::string bytes = request;
    bytes.push_back('\0');
    if (!sendBytes(bytes)) return {};
    return receiveReply();
}

bool Robot::sendBytes(const std::string& bytes) {
    Channel& channel = *channel_;
    if (channel.givenUp != Error::none || !channel.connection.valid() ||
        !net::sendAll(channel.connection.fd(), bytes.data(), bytes.size())) {
        if (channel.givenUp != Error::none)
            lastError_ = channel.givenUp;
        else if (!channel.connection.valid())
            lastError_ = Error::notConnected;
        else
            lastError_ = Error::sendFailed;
        channel.givenUp = lastError_;
        channel.connection.close();
        errLine(sendFailureText);
        return false;
    }
    return true;
}

void Robot::giveUp(Error error) {
    channel_->givenUp = error;
    channel_->connection.close();
    channel_->received.clear();
}

std::ptrdiff_t Robot::receiveOnce(char* buffer, size_t size) {
    Channel& channel = *channel_;
    if (channel.replyTimeout > 0 &&
        net::waitReadable(channel.connection.fd(), channel.replyTimeout) == 0) {
        // A reply that came later would be taken for the next request's.
        giveUp(Error::timedOut);
        lastError_ = Error::timedOut;
        errLine(timeoutText);
        return -1;
    }
    std::ptrdiff_t received = net::receiveSome(channel.connection.fd(), buffer, size);
    if (received < 0) {
        errLine(receiveFailureText);
        lastError_ = Error::receiveFailed;
    }
    return received;
}

std::string Robot::receiveReply() {
    Channel& channel = *channel_;
    if (!channel.connection.valid()) {
        lastError_ = channel.givenUp != Error::none ? channel.givenUp : Error::notConnected;
        return {};
    }
    char buffer[replyBufferSize];
    if (!channel.replyEnd) {
        std::ptrdiff_t received = receiveOnce(buffer, sizeof buffer);
        if (received < 0) return {};
        lastError_ = received == 0 ? Error::closedByServer : Error::none;
        return std::string(buffer, static_cast<size_t>(received));
    }
    // Replies end in a NUL byte: one receive may hold several, or part of one.
    for (;;) {
        size_t end = channel.received.find('\0');
        if (end != std::string::npos) {
            std::string reply = channel.received.substr(0, end);
            channel.received.erase(0, end + 1);
            lastError_ = Error::none;
            return reply;
        }
        if (channel.received.size() > maxEndedReply) {
            // No reply is this long: the stream is out of step, so give it up.
            giveUp(Error::receiveFailed);
            errLine(receiveFailureText);
            lastError_ = Error::receiveFailed;
            return {};
        }
        std::ptrdiff_t received = receiveOnce(buffer, sizeof buffer);
        if (received < 0) return {};
        if (received == 0) {
            // What came without its NUL is a reply cut off, not a reply.
            channel.received.clear();
            lastError_ = Error::closedByServer;
            return {};
        }
        channel.received.append(buffer, static_cast<size_t>(received));
    }
}

// setLeftMotor(80) gives "setLeftMotor", a line feed and "80": 15 characters, 16 bytes with the
// terminator. Type, line feed and value together must fit maxRequestText.
std::string Robot::sendCommand(const std::string& type, const std::string& value) {
    return exchange(type + "\n" + value);
}

bool Robot::disconnectFromServer() {
    sendCommand("finish", "");
    channel_->connection.close();
    // The server ends the connection on "finish" instead of answering.
    if (lastError_ == Error::closedByServer) lastError_ = Error::none;
    outLine(cText(robotMessages().disconnected));
    return true;
}

bool Robot::askReplyEnd() {
    if (!channel_->replyEndAsked && connected()) {
        channel_->replyEndAsked = true;
        // Sent alone: a server without the command answers a bare "1" (any
        // unknown word gets that), one with it "1" and a NUL.
        std::string reply = exchange("replyEnd\n1");
        channel_->replyEnd = ok() && reply == std::string("1\0", 2);
    }
    return channel_->replyEnd;
}

bool Robot::pipelining() const {
    return channel_->replyEnd && connected();
}

bool Robot::startClient() {
    setDefaults();
    return connectToServer();
}

bool Robot::stopClient() {
    return disconnectFromServer();
}

} // namespace arena
