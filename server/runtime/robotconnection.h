#pragma once
// The thread that serves one robot connection.

#include <functional>
#include <string>

#include "net.h"
#include "serverstate.h"

namespace arena {

// The id for the next robot connection, drawn under connectionLock in the
// order connections are accepted; -1 once ids are used up.
int drawRobotId(ServerState& state);

// Executes one request for robot `id` under the command lock and returns its
// reply. A request that has no answer yet ("rs232get") is tried again about
// every millisecond, outside the lock, until it answers, the server stops or
// `giveUp` returns true; then `gaveUp` is set and the reply is empty.
std::string serveRequest(ServerState& state, const std::string& text, int id,
                         const std::function<bool()>& giveUp = {}, bool* gaveUp = nullptr);

// Serves one accepted robot connection from `peer` (a dotted address) as robot
// `id` until "finish", a failed send, the peer's close or an over-long
// request; the robot is finished afterwards.
void robotConnection(ServerState& state, net::Socket socket, std::string peer, int id);

} // namespace arena
