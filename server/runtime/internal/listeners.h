#pragma once
// The two listeners: each accepts connections and starts one thread per
// connection.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "net.h"
#include "serverstate.h"

namespace arena {

// A listening socket on `port` (0: the system picks one), or an invalid one
// after its failure line.
net::Socket createListeningSocket(uint16_t port);

// Starts the thread that serves one accepted connection from `peer`; throws
// std::system_error when no thread can be started (the socket is closed then).
using ConnectionStarter = std::function<void(net::Socket socket, std::string peer)>;

// Tells the main routine when a listener has ended.
struct ListenerEnd {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
};

// Accepts on `listener` until a pass begins with the stop flag set, starting a
// thread for each connection; without a valid listener it ends at once.
void acceptLoop(ServerState& state, net::Socket listener, ConnectionStarter start,
                ListenerEnd* end);

// The starters of robot and viewer connection threads (detached).
ConnectionStarter robotConnectionStarter(ServerState& state);
class SnapshotCache;
ConnectionStarter viewerConnectionStarter(ServerState& state, SnapshotCache& cache);

} // namespace arena
