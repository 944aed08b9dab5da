/*
 * Connects a test to a server on loopback, sends it zero-terminated requests and collects what
 * comes back. The reading methods build on receiveOnce, which makes one poll and one read;
 * receiveWhile repeats it under a single deadline until its condition is met. Time-outs and closed
 * connections come back as marker or shortened strings, not as exceptions, so callers compare the
 * text they get. The splitting of a viewer stream into records needs no socket.
 */
#include "testsocket.h"

#include <algorithm>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>

#include "serverprocess.h"

TestSocket::TestSocket(uint16_t port) {
    waitUntil(
        [&] {
            arena::net::ConnectError error;
            socket_ = arena::net::connectTcp("127.0.0.1", port, error);
            return socket_.valid();
        },
        std::chrono::seconds(10));
}

bool TestSocket::sendBytes(const std::string& bytes) {
    return arena::net::sendAll(socket_.fd(), bytes.data(), bytes.size());
}

// Takes the next bytes to arrive as the answer, so earlier replies must have been read first.
std::string TestSocket::request(const std::string& type, const std::string& value) {
    std::string bytes = type + "\n" + value;
    // Appending "\0" as a literal would add nothing, since it reads as an empty C string.
    bytes.push_back('\0');
    if (!sendBytes(bytes)) return "<send failed>";
    return receiveOnce();
}

std::string TestSocket::receiveOnce(std::chrono::milliseconds limit) {
    pollfd watch{socket_.fd(), POLLIN, 0};
    // A failed poll is reported as a time-out too; "" is left for a closed connection or a read
    // error.
    if (::poll(&watch, 1, static_cast<int>(limit.count())) <= 0) return "<timeout>";
    char buffer[65536];
    ssize_t received = arena::net::receiveSome(socket_.fd(), buffer, sizeof buffer);
    if (received <= 0) return "";
    return std::string(buffer, static_cast<size_t>(received));
}

std::string TestSocket::receiveWhile(const std::function<bool(const std::string&)>& more,
                                     std::chrono::milliseconds limit) {
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (more(text)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Less than a whole millisecond rounds down to 0 and ends the wait.
        if (left.count() <= 0) break;
        std::string piece = receiveOnce(left);
        if (piece.empty() || piece == "<timeout>") break;
        text += piece;
    }
    return text;
}

// Pieces are added whole, so the result can be longer than `count`, or shorter after a time-out or
// close.
std::string TestSocket::receiveAtLeast(size_t count, std::chrono::milliseconds limit) {
    return receiveWhile([count](const std::string& text) { return text.size() < count; }, limit);
}

std::vector<std::string> TestSocket::receiveReplies(size_t count, std::chrono::milliseconds limit) {
    std::string text = receiveWhile(
        [count](const std::string& got) {
            return static_cast<size_t>(std::count(got.begin(), got.end(), '\0')) < count;
        },
        limit);
    std::vector<std::string> replies;
    size_t start = 0;
    for (size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
        replies.push_back(text.substr(start, end - start));
    // Bytes after the last zero are kept as a reply of their own: "1\0" "2" gives "1" and "2".
    if (start < text.size()) replies.push_back(text.substr(start));
    return replies;
}

bool TestSocket::waitClosed(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd watch{socket_.fd(), POLLIN, 0};
        if (::poll(&watch, 1, static_cast<int>(left.count())) <= 0) return false;
        char buffer[65536];
        ssize_t received = ::recv(socket_.fd(), buffer, sizeof buffer, 0);
        // Pending data is read and dropped until the end of the stream; a read error, such as a
        // reset, counts as closed as well.
        if (received <= 0) return true;
    }
    return false;
}

void TestSocket::shutdownWrite() {
    ::shutdown(socket_.fd(), SHUT_WR);
}

std::vector<std::vector<std::string>> viewerRecords(const std::string& stream) {
    std::vector<std::vector<std::string>> result;
    std::istringstream in(stream);
    std::string record;
    while (std::getline(in, record, '$')) {
        if (in.eof()) break; // an incomplete last record
        std::vector<std::string> fields;
        std::istringstream parts(record);
        // The ";" that ends a record adds no empty field, but one between two others stays:
        // "a;;b;" gives "a", "" and "b".
        for (std::string field; std::getline(parts, field, ';');)
            fields.push_back(field);
        result.push_back(fields);
    }
    return result;
}
