#pragma once
// Command-line flags read alike by every program: "--flag value" and
// "--flag=value", and one error line naming the flag, the value and what is
// allowed: "arenasrv: --robot-port: '99999' is not a port (0 to 65535)".

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace arena::cmdline {

// A flag a program knows; `takesValue` false for switches such as --help.
struct FlagSpec {
    std::string_view name;
    bool takesValue;
};

// One argument as read: a flag with its value ("" for a switch), or a
// positional argument (empty `flag`).
struct Argument {
    std::string flag;
    std::string value;
};

// Splits argv[1..] into flags and positional arguments. An unknown flag, a
// switch given a value, or a flag missing its value writes `error` and
// returns false. "--" ends the flags; "-h" is taken as "--help".
bool splitArguments(std::string_view program, int argc, const char* const* argv,
                    const std::vector<FlagSpec>& flags, std::vector<Argument>& arguments,
                    std::string& error);

// "program: flag: 'value' is not what (allowed)" without a line end.
std::string flagError(std::string_view program, std::string_view flag, std::string_view value,
                      std::string_view what);

// A whole decimal integer within [min, max]; anything else writes the error
// "is not <what> (<min> to <max>)".
bool parseInteger(std::string_view program, std::string_view flag, std::string_view text,
                  long long min, long long max, std::string_view what, long long& value,
                  std::string& error);

// A TCP port, 0 to 65535, or 1 to 65535 when `allowZero` is false.
bool parsePort(std::string_view program, std::string_view flag, std::string_view text,
               bool allowZero, uint16_t& port, std::string& error);

// A whole finite decimal number (strtod's form, nothing after it) above 0.
bool parsePositive(std::string_view program, std::string_view flag, std::string_view text,
                   double& value, std::string& error);

} // namespace arena::cmdline
