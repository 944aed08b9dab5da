/*
 * Turns argv into flags and positional arguments, then converts single values to numbers.
 * splitArguments checks names against the program's FlagSpec list but leaves values as text; the
 * numeric parsers are meant for those texts afterwards. Failure is a false return with a one-line
 * message in `error`, and a numeric parser then leaves its result argument untouched.
 */
#include "cmdline.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace arena::cmdline {

namespace {

// The pointer returned points into `flags`, so it holds while that vector is unchanged. With
// duplicate names the first wins.
const FlagSpec* findFlag(const std::vector<FlagSpec>& flags, std::string_view name) {
    for (const FlagSpec& spec : flags)
        if (spec.name == name) return &spec;
    return nullptr;
}

} // namespace

std::string flagError(std::string_view program, std::string_view flag, std::string_view value,
                      std::string_view what) {
    std::string text;
    text.append(program).append(": ").append(flag).append(": '").append(value).append("' ");
    text.append(what);
    return text;
}

// Appends to `arguments` without clearing it; after a failure it still holds what was read before
// the bad argument.
bool splitArguments(std::string_view program, int argc, const char* const* argv,
                    const std::vector<FlagSpec>& flags, std::vector<Argument>& arguments,
                    std::string& error) {
    bool flagsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // A lone "-" and an empty argument are positional. "-5" is looked up as a flag unless "--"
        // came earlier.
        if (flagsEnded || arg.size() < 2 || arg[0] != '-') {
            arguments.push_back({"", std::string(arg)});
            continue;
        }
        if (arg == "--") {
            flagsEnded = true;
            continue;
        }
        if (arg == "-h") arg = "--help";
        std::string_view name = arg;
        bool inlineValue = false;
        std::string_view value;
        // The first "=" splits: "--a=b=c" gives the value "b=c", and "--a=" an empty inline value.
        // Single-dash arguments are looked up whole.
        if (size_t equals = arg.find('=');
            arg.starts_with("--") && equals != std::string_view::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
            inlineValue = true;
        }
        const FlagSpec* spec = findFlag(flags, name);
        if (spec == nullptr) {
            error =
                std::string(program) + ": unknown flag '" + std::string(name) + "' (see --help)";
            return false;
        }
        if (!spec->takesValue && inlineValue) {
            error = std::string(program) + ": " + std::string(name) + " takes no value";
            return false;
        }
        if (spec->takesValue && !inlineValue) {
            if (i + 1 >= argc) {
                error = std::string(program) + ": " + std::string(name) + " needs a value";
                return false;
            }
            // The next argument is taken whatever it looks like, even "--", and the loop then
            // skips it.
            value = argv[++i];
        }
        arguments.push_back({std::string(name), std::string(value)});
    }
    return true;
}

bool parseInteger(std::string_view program, std::string_view flag, std::string_view text,
                  long long min, long long max, std::string_view what, long long& value,
                  std::string& error) {
    std::string copy(text);
    char* end = nullptr;
    // strtoll sets errno on overflow but does not reset it on success, so a stale ERANGE would
    // reject a good number.
    errno = 0;
    long long parsed = std::strtoll(copy.c_str(), &end, 10);
    bool whole = !copy.empty() && end == copy.c_str() + copy.size() && copy[0] != ' ' &&
                 copy[0] != '\t' && copy[0] != '+';
    if (!whole || errno == ERANGE || parsed < min || parsed > max) {
        error = flagError(program, flag, text,
                          std::string("is not ") + std::string(what) + " (" + std::to_string(min) +
                              " to " + std::to_string(max) + ")");
        return false;
    }
    value = parsed;
    return true;
}

bool parsePort(std::string_view program, std::string_view flag, std::string_view text,
               bool allowZero, uint16_t& port, std::string& error) {
    long long value = 0;
    if (!parseInteger(program, flag, text, allowZero ? 0 : 1, 65535, "a port", value, error))
        return false;
    // The range check up to 65535 makes this narrowing lossless.
    port = static_cast<uint16_t>(value);
    return true;
}

bool parsePositive(std::string_view program, std::string_view flag, std::string_view text,
                   double& value, std::string& error) {
    std::string copy(text);
    char* end = nullptr;
    double parsed = std::strtod(copy.c_str(), &end);
    bool decimal = copy.find_first_of("xXnNiI") == std::string::npos; // no hex, inf or nan
    // "1e400" overflows to infinity and fails isfinite; "1e-400" underflows to 0 and fails the
    // test above 0.
    if (copy.empty() || end != copy.c_str() + copy.size() || !decimal || !std::isfinite(parsed) ||
        !(parsed > 0)) {
        error = flagError(program, flag, text, "is not a positive number");
        return false;
    }
    value = parsed;
    return true;
}

} // namespace arena::cmdline
