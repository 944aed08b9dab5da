#pragma once
// A stand-in for the server in tests: listens on a loopback port chosen by the
// system, takes one robot connection, records every byte it receives and
// answers each request from a script.

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ScriptedPeer {
  public:
    ScriptedPeer();
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    uint16_t port() const { return port_; }

    // Replies to a request (type "\n" value), one after the other; the last
    // one repeats. A request without a script is answered "1"; "finish\n"
    // closes the connection without a reply.
    void script(const std::string& request, std::vector<std::string> replies);
    // A scripted reply that sends nothing: the request goes unanswered and
    // the connection stays open.
    static inline const std::string silence{"\x01(no reply)"};
    // Answers `count` more requests, then closes the connection at the next
    // one instead of replying.
    void closeAfter(int count);

    // Every byte received so far.
    std::string bytes() const;
    // The requests received so far, without their zero bytes.
    std::vector<std::string> requests() const;
    // Forgets what was received so far.
    void clear();
    // Waits until `count` requests have arrived.
    bool waitForRequests(size_t count) const;

  private:
    void serve();
    std::string replyTo(const std::string& request);

    int listener_ = -1;
    std::atomic<bool> stopping_{false};
    uint16_t port_ = 0;
    mutable std::mutex lock_;
    std::map<std::string, std::deque<std::string>> replies_;
    std::string bytes_;
    int closeAfter_ = -1;
    std::thread server_;
};
