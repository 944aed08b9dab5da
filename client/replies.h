#pragma once
// Replies to values, shared by the Robot calls and by Batch.

#include <string>

#include "arena/robot.h"
#include "protocol.h"

namespace arena {

// "step" takes 1 to protocol::maxStepTicks ticks at once; stepTicks brings a
// count into range.
int stepTicks(int ticks);

// The tick number of a "step" reply; -1 for anything but plain digits.
int tickFromReply(const std::string& reply);
// A "getState" reply's record; valid false unless it has the 25 fields, each
// followed by ";", and the closing "$".
RobotState stateFromReply(const std::string& reply);

} // namespace arena
