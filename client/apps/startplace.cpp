/*
 * Turns the text of a start place, from a flag or from ARENA_START, into a StartPlace.
 * parseStartPlace splits one place at its commas and checks each number; environmentStartPlace
 * splits a list at its semicolons and passes each part through parseStartPlace. Both write the
 * caller's place only on success.
 */
#include "startplace.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <vector>

#include "cmdline.h"
#include "numbertext.h"

namespace arena {

namespace {

// A whole finite decimal number in the float range: digits, sign, point and
// exponent only (no hexadecimal, no infinity or NaN).
bool decimalNumber(const std::string& text, float& value) {
    if (text.empty() || text.find_first_not_of("0123456789+-.eE") != std::string::npos)
        return false;
    char* end = nullptr;
    double parsed = std::strtod(text.c_str(), &end);
    // "1-2" passes the character check, but strtod stops after the 1, so the end is compared too.
    // "1e400" becomes infinity and is refused here; "1e39" is finite as a double but beyond a
    // float, hence the second test below.
    if (end != text.c_str() + text.size() || !std::isfinite(parsed)) return false;
    value = arena::narrowToFloat(parsed);
    return std::isfinite(value);
}

} // namespace

bool parseStartPlace(std::string_view program, std::string_view flag, std::string_view text,
                     StartPlace& place, std::string& error) {
    if (text == "world") {
        place = StartPlace{};
        place.kind = StartPlace::Kind::world;
        return true;
    }
    std::vector<std::string> parts;
    size_t start = 0;
    // Empty parts are kept, so "1,2," has three parts and is refused for its empty heading.
    for (;;) {
        size_t comma = text.find(',', start);
        parts.emplace_back(
            text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    StartPlace read;
    read.kind = StartPlace::Kind::given;
    read.hasHeading = parts.size() == 3;
    // The count is tested first, so parts[0] and parts[1] exist when they are read, and parts[2]
    // is read only when there are three.
    bool good = (parts.size() == 2 || parts.size() == 3) && decimalNumber(parts[0], read.x) &&
                decimalNumber(parts[1], read.y) &&
                (!read.hasHeading || decimalNumber(parts[2], read.heading));
    if (!good) {
        error = cmdline::flagError(program, flag, text,
                                   "is not a place (X,Y or X,Y,HEADING, or world)");
        return false;
    }
    place = read;
    return true;
}

bool environmentStartPlace(std::string_view program, size_t index, StartPlace& place,
                           std::string& error) {
    const char* value = std::getenv("ARENA_START");
    if (place.kind != StartPlace::Kind::origin || value == nullptr || *value == '\0') return true;
    std::string_view text(value);
    std::optional<StartPlace> chosen;
    size_t start = 0;
    // With "1,2;3,4", index 1 gives (3, 4) and index 2 leaves place alone. A semicolon at the end
    // adds an empty part, which is refused.
    for (size_t i = 0;; ++i) {
        size_t semicolon = text.find(';', start);
        std::string_view part =
            text.substr(start, semicolon == text.npos ? text.npos : semicolon - start);
        StartPlace read;
        // Every place is checked before one is used, so that a bad list is never half used.
        if (!parseStartPlace(program, "ARENA_START", part, read, error)) return false;
        if (i == index) chosen = read;
        if (semicolon == text.npos) break;
        start = semicolon + 1;
    }
    if (chosen) place = *chosen;
    return true;
}

} // namespace arena
