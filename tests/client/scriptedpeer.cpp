/*
 * Plays the server for a client under test, on a free loopback port and with replies chosen by the
 * test. One background thread accepts a connection at a time, cuts the byte stream into requests
 * at zero bytes, and answers each from the script. The test's thread sets up replies and reads the
 * record while this runs, so lock_ guards the bytes, the replies and the close counter. Bytes are
 * recorded before they are answered, so a client that has its reply can rely on the request being
 * listed.
 */
#include "scriptedpeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net.h"
#include "serverprocess.h"

ScriptedPeer::ScriptedPeer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which is read back after bind. Tests running side
    // by side therefore do not collide.
    address.sin_port = 0;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 4);
    port_ = arena::net::localPort(listener_);
    server_ = std::thread([this] { serve(); });
}

ScriptedPeer::~ScriptedPeer() {
    // The flag ends a connection loop within one 10 ms poll, and the shutdown wakes a blocked
    // accept. The descriptor is closed only after the join, so the thread cannot use a number that
    // has been given out again.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    server_.join();
    ::close(listener_);
}

void ScriptedPeer::script(const std::string& request, std::vector<std::string> replies) {
    std::lock_guard<std::mutex> guard(lock_);
    replies_[request] = std::deque<std::string>(replies.begin(), replies.end());
}

void ScriptedPeer::closeAfter(int count) {
    std::lock_guard<std::mutex> guard(lock_);
    closeAfter_ = count;
}

std::string ScriptedPeer::bytes() const {
    std::lock_guard<std::mutex> guard(lock_);
    return bytes_;
}

// Only requests closed by a zero byte are listed; an unfinished tail is left out.
std::vector<std::string> ScriptedPeer::requests() const {
    std::string all = bytes();
    std::vector<std::string> result;
    size_t start = 0;
    for (size_t end = all.find('\0'); end != std::string::npos; end = all.find('\0', start)) {
        result.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

void ScriptedPeer::clear() {
    std::lock_guard<std::mutex> guard(lock_);
    bytes_.clear();
}

bool ScriptedPeer::waitForRequests(size_t count) const {
    // lock_ must not be held here, as requests() takes it on each check.
    return waitUntil([&] { return requests().size() >= count; });
}

std::string ScriptedPeer::replyTo(const std::string& request) {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = replies_.find(request);
    if (found == replies_.end() || found->second.empty()) return "1";
    std::string reply = found->second.front();
    // The last reply stays in the queue and is repeated: "0", "10" answers 0, 10, 10 and so on.
    if (found->second.size() > 1) found->second.pop_front();
    return reply;
}

void ScriptedPeer::serve() {
    // One connection at a time, until the listener is shut down.
    for (;;) {
        int connection = ::accept(listener_, nullptr, nullptr);
        if (connection < 0) return;
        std::string pending;
        bool open = true;
        while (open && !stopping_) {
            pollfd watch{connection, POLLIN, 0};
            if (::poll(&watch, 1, 10) == 0) continue;
            char buffer[8192];
            ssize_t received = ::recv(connection, buffer, sizeof buffer, 0);
            if (received <= 0) break;
            {
                std::lock_guard<std::mutex> guard(lock_);
                bytes_.append(buffer, static_cast<size_t>(received));
            }
            // A request may be split over several reads, so the unfinished part is kept here until
            // its zero byte comes.
            pending.append(buffer, static_cast<size_t>(received));
            for (size_t end = pending.find('\0'); open && end != std::string::npos;
                 end = pending.find('\0')) {
                std::string request = pending.substr(0, end);
                pending.erase(0, end + 1);
                bool closeNow = false;
                {
                    // The block releases the lock before replyTo takes it again; std::mutex is not
                    // recursive, so holding it would deadlock.
                    std::lock_guard<std::mutex> guard(lock_);
                    // With closeAfter(2) the counter is 2, then 1, and both requests are answered;
                    // the third finds 0 and closes. The counter is then -1, so later connections
                    // are served normally.
                    if (closeAfter_ >= 0 && closeAfter_-- == 0) closeNow = true;
                }
                if (closeNow || request == "finish\n") {
                    open = false;
                    break;
                }
                std::string reply = replyTo(request);
                if (reply != silence) arena::net::sendAll(connection, reply.data(), reply.size());
            }
        }
        ::close(connection);
    }
}
