#pragma once
// Where a program puts its robot after registering: "--start X,Y[,HEADING]"
// (length units, heading in radians) or "--start world" (where "connect" put
// it, read back from the server).

#include <string>
#include <string_view>

namespace arena {

struct StartPlace {
    enum class Kind { origin, given, world };
    Kind kind = Kind::origin;
    float x = 0;
    float y = 0;
    bool hasHeading = false;
    float heading = 0;
};

// Reads the value of `flag`; a bad value writes the error line text
// "program: --start: 'text' is not a place (X,Y or X,Y,HEADING, or world)".
bool parseStartPlace(std::string_view program, std::string_view flag, std::string_view text,
                     StartPlace& place, std::string& error);

// Start place `index` (0 for a program's first robot) from ARENA_START, places
// "X,Y[,HEADING]" separated by ";", for a program whose --start did not give
// one (place.kind origin). Leaves `place` as it is when ARENA_START is unset
// or holds fewer places; false with the error line text
// "program: ARENA_START: 'text' is not a place (...)" when a place is bad.
bool environmentStartPlace(std::string_view program, size_t index, StartPlace& place,
                           std::string& error);

} // namespace arena
