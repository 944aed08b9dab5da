#pragma once
// The robot command protocol: request framing, the dispatcher and the thread
// that serves one robot connection.

#include <cstddef>
#include <functional>
#include <netinet/in.h>
#include <string>

#include "net.h"
#include "requestlimit.h"
#include "serverstate.h"


// What a command may ask of the connection it came on.
struct CommandContext {
    // True when a waiting command ("rs232get") should give up: the peer has
    // gone or the server stops.
    std::function<bool()> giveUp;
    // Set by a command that gave up; its reply is not to be sent.
    bool gaveUp = false;
};

// Executes one command for robot `id` under robotsLock and returns its reply.
std::string executeCommand(ServerState& state, int id, const std::string& type,
                           const std::string& value, CommandContext* context = nullptr);

// Splits a request at its first line feed into command and argument (the whole
// text is the command when there is none) and executes it.
std::string executeRequest(ServerState& state, const std::string& text, int id,
                           CommandContext* context = nullptr);

// Cuts a byte stream into NUL-terminated requests, however the bytes arrive.
class RequestFramer {
  public:
    enum class Next { request, incomplete, tooLong };
    void append(const char* data, size_t size) { pending_.append(data, size); }
    // The next complete request (without its NUL) into `request`.
    Next next(std::string& request);
    size_t pendingSize() const { return pending_.size() - consumed_; }

  private:
    std::string pending_;
    size_t consumed_ = 0;
};

// The id for the next robot connection, drawn under connectionLock in the
// order connections are accepted; -1 once ids are used up.
int drawRobotId(ServerState& state);

// Serves one accepted robot connection as robot `id` until "finish", a failed
// send, the peer's close or an over-long request; the robot is finished afterwards.
void robotConnection(ServerState& state, net::Socket socket, sockaddr_in clientInfo, int id);
