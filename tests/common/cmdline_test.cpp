// Flags read alike by every program: both spellings, and one error line that
// names the flag, the value and what is allowed.
#include <gtest/gtest.h>

#include "cmdline.h"

namespace {

// The second member says whether the flag takes a value: --port must have one and --help must not.
const std::vector<arena::cmdline::FlagSpec> flags = {{"--port", true}, {"--help", false}};

struct SplitCase {
    // Holds what follows the program name; the test puts "prog" in front, as main would get it.
    std::vector<const char*> argv;
    bool ok;
    std::string expected; // "flag=value|..." or the error line
};

class SplitArguments : public ::testing::TestWithParam<SplitCase> {};

// Joins the parsed arguments into one string, so that their order, number and contents are checked
// by a single comparison. An argument without a flag shows as "=value|": "-h host 7" gives
// "--help=|=host|=7|".
TEST_P(SplitArguments, ReadsBothSpellingsAndNamesTheFault) {
    const SplitCase& c = GetParam();
    std::vector<const char*> argv = {"prog"};
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    std::vector<arena::cmdline::Argument> arguments;
    std::string error;
    bool ok = arena::cmdline::splitArguments("prog", static_cast<int>(argv.size()), argv.data(),
                                             flags, arguments, error);
    // Stops the test on a mismatch, because c.expected means an error line or a list of arguments
    // depending on ok.
    ASSERT_EQ(ok, c.ok) << error;
    if (!ok) {
        EXPECT_EQ(error, c.expected);
        return;
    }
    std::string seen;
    for (const arena::cmdline::Argument& a : arguments)
        seen += a.flag + "=" + a.value + "|";
    EXPECT_EQ(seen, c.expected);
}

// "--port=" passes with an empty value while a bare "--port" at the end is refused. After "--"
// even "--port" is plain text, and so is a lone "-".
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitArguments,
    ::testing::Values(
        SplitCase{{"--port", "12"}, true, "--port=12|"},
        SplitCase{{"--port=12"}, true, "--port=12|"}, SplitCase{{"--port="}, true, "--port=|"},
        SplitCase{{"-h", "host", "7"}, true, "--help=|=host|=7|"},
        SplitCase{{"--", "--port"}, true, "=--port|"}, SplitCase{{"-"}, true, "=-|"},
        SplitCase{{"--port"}, false, "prog: --port needs a value"},
        SplitCase{{"--help=1"}, false, "prog: --help takes no value"},
        SplitCase{{"--colour", "red"}, false, "prog: unknown flag '--colour' (see --help)"}));

struct PortCase {
    const char* text;
    // Also sets the lower bound named in the error line, 0 or 1.
    bool allowZero;
    int port; // -1: refused
};

class ParsePort : public ::testing::TestWithParam<PortCase> {};

TEST_P(ParsePort, AcceptsOnlyWholePortNumbers) {
    const PortCase& c = GetParam();
    // No case expects 7, so finding it after a refusal shows that the output was left untouched.
    uint16_t port = 7;
    std::string error;
    bool ok =
        arena::cmdline::parsePort("arenasrv", "--robot-port", c.text, c.allowZero, port, error);
    if (c.port < 0) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, std::string("arenasrv: --robot-port: '") + c.text + "' is not a port (" +
                             (c.allowZero ? "0" : "1") + " to 65535)");
        EXPECT_EQ(port, 7);
    } else {
        EXPECT_TRUE(ok) << error;
        EXPECT_EQ(port, c.port);
    }
}

// Cut to 16 bits, 107111 would become the plausible port 41575, so the range has to be checked
// before narrowing. Leading blanks and "+" are refused although strtol would take them.
INSTANTIATE_TEST_SUITE_P(Cases, ParsePort,
                         ::testing::Values(PortCase{"0", true, 0}, PortCase{"65535", true, 65535},
                                           PortCase{"1111", false, 1111}, PortCase{"0", false, -1},
                                           PortCase{"99999", true, -1},
                                           PortCase{"107111", true, -1}, PortCase{"-1", true, -1},
                                           PortCase{"abc", true, -1}, PortCase{"12x", true, -1},
                                           PortCase{"", true, -1}, PortCase{" 12", true, -1},
                                           PortCase{"+12", true, -1},
                                           PortCase{"99999999999999999999", true, -1}));

TEST(ParsePositive, TakesFiniteDecimalsAboveZero) {
    double value = 0;
    std::string error;
    EXPECT_TRUE(arena::cmdline::parsePositive("arenasrv", "--speed", "2.5", value, error));
    EXPECT_EQ(value, 2.5);
    EXPECT_TRUE(arena::cmdline::parsePositive("arenasrv", "--speed", "1e2", value, error));
    EXPECT_EQ(value, 100.0);
    // strtod would read "0x10" as 16, accept "inf" and "nan", and turn "1e999" into infinity, so a
    // successful conversion alone is not enough to accept a value.
    for (const char* bad : {"0", "-1", "", "inf", "nan", "0x10", "2x", "1e999"}) {
        value = 3;
        EXPECT_FALSE(arena::cmdline::parsePositive("arenasrv", "--speed", bad, value, error))
            << bad;
        EXPECT_EQ(error, std::string("arenasrv: --speed: '") + bad + "' is not a positive number");
        EXPECT_EQ(value, 3);
    }
}

} // namespace
