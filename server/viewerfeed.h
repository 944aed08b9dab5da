#pragma once
// The viewer feed: a stream of the records of all alive robots, one snapshot
// about every 50 ms, each record 25 fields each followed by ";", then "$".

#include <netinet/in.h>
#include <string>

#include "net.h"
#include "robottable.h"
#include "serverstate.h"

// Appends the record of robot `id` to `text`.
void appendRobotRecord(std::string& text, int id, const robotProperties& robot);

// The snapshot of the table: the records of all alive robots in ascending id,
// reached by a walk by id. Caller holds robotsLock.
std::string viewerSnapshot(RobotTable& robots);

// The snapshot under robotsLock (shared by all viewers while the table stays
// the same), then a 50 ms pause outside the lock.
std::string buildViewerMessage(ServerState& state);

// Serves one viewer until a send fails or, while nothing is to be sent, the
// viewer has closed its connection.
void viewerConnection(ServerState& state, net::Socket socket, sockaddr_in clientInfo);
