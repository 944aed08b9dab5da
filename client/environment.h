#pragma once
// The ARENA_* environment: defaults that a batch run (python3 -m arena batch)
// gives a control program. Each setting comes first from the program's own
// argument or flag, then from its variable, then from the designed default;
// with no variable set nothing changes.

#include <optional>
#include <string>

namespace arena::environment {

// The value of variable `name` when it is set and not empty.
std::optional<std::string> text(const char* name);

// ARENA_PORT as a port (1 to 65535); unset gives nothing, and so does a bad
// value, after the error line "ARENA_PORT: 'text' is not a port (1 to 65535)"
// (unless `quiet`).
std::optional<int> port(bool quiet);

// True when ARENA_LOCKSTEP is "1": moving and waiting calls step the
// simulation instead of sleeping.
bool lockstep();

} // namespace arena::environment
