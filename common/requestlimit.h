#pragma once
// The one bound both ends of the robot connection keep.

#include <cstddef>

namespace arena {

// A request, its NUL terminator included, fits in this many bytes: the server
// ends a connection whose request runs longer, and the client sends none that
// would (its text at most maxRequestSize - 1 bytes).
constexpr size_t maxRequestSize = 4095;

} // namespace arena
