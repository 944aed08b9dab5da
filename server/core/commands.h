#pragma once
// The robot command dispatcher: one request of a robot connection, executed
// on the world, and its reply text. The caller holds whatever lock guards the
// world; nothing here waits.

#include <string>

#include "world.h"

namespace arena {

// What a command tells its caller beyond the reply.
struct CommandContext {
    // Set by a command that has no answer yet ("rs232get" with an empty
    // queue); its reply is not to be sent: the caller runs the same request
    // again later, after letting others at the world.
    bool mustWait = false;
};

// Executes one command for robot `id` and returns its reply.
std::string executeCommand(World& world, int id, const std::string& type, const std::string& value,
                           CommandContext* context = nullptr);

// Splits a request at its first line feed into command and argument (the whole
// text is the command when there is none) and executes it.
std::string executeRequest(World& world, const std::string& text, int id,
                           CommandContext* context = nullptr);

} // namespace arena
