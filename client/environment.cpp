/*
 * Looks up optional settings in the process environment through one function that treats an empty
 * variable as unset, a rule the port and lockstep readers share.
 */
#include "environment.h"

#include <cstdlib>

#include "cmdline.h"
#include "consolelines.h"

namespace arena::environment {

std::optional<std::string> text(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    // Copied, because a later change to the environment may overwrite the storage getenv points
    // to.
    return std::string(value);
}

std::optional<int> port(bool quiet) {
    std::optional<std::string> value = text("ARENA_PORT");
    if (!value) return std::nullopt;
    long long number = 0;
    std::string unused;
    if (!cmdline::parseInteger("ARENA_PORT", "", *value, 1, 65535, "a port", number, unused)) {
        if (!quiet) writeErrorLine("ARENA_PORT: '" + *value + "' is not a port (1 to 65535)");
        return std::nullopt;
    }
    return static_cast<int>(number);
}

bool lockstep() {
    std::optional<std::string> value = text("ARENA_LOCKSTEP");
    // Only the exact text counts: "true" or "01" leaves lockstep off.
    return value && *value == "1";
}

} // namespace arena::environment
