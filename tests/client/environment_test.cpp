// The ARENA_* environment as defaults of the robot library and of the
// examples' start places: flag, then environment, then designed default.

#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "arena/robot.h"
#include "startplace.h"

namespace {

// SetUp and TearDown walk this list by index, and saved_ follows its order. A variable the tests
// set belongs here, or its value stays behind for the next test.
const char* const variables[] = {"ARENA_HOST", "ARENA_PORT", "ARENA_NAME", "ARENA_START",
                                 "ARENA_LOCKSTEP"};

// Clears every ARENA_* variable for the test and gives back what was there.
class ArenaEnvironment : public ::testing::Test {
  protected:
    // Runs before each test body, so a case starts with all five unset, whatever shell started the
    // tests.
    void SetUp() override {
        for (const char* name : variables) {
            const char* value = std::getenv(name);
            // The value is copied into a string before unsetenv, because the pointer from getenv
            // need not outlive a change of the environment. nullopt keeps "was unset" apart from
            // "was empty".
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
    }
    // Runs after a failed ASSERT too, since that only leaves the test body.
    void TearDown() override {
        for (size_t i = 0; i < saved_.size(); ++i) {
            // The final 1 lets setenv replace what the test has set. A variable that was unset
            // before is removed again, not left empty.
            if (saved_[i])
                setenv(variables[i], saved_[i]->c_str(), 1);
            else
                unsetenv(variables[i]);
        }
    }
    std::vector<std::optional<std::string>> saved_;
};

// What a stream received while `action` ran.
template <typename Action> std::string captured(std::ostream& stream, Action action) {
    std::ostringstream text;
    // From here the stream writes into `text`; the old buffer is kept for the way back.
    std::streambuf* old = stream.rdbuf(text.rdbuf());
    action();
    // `text` dies with this call, so the stream must get its own buffer back first or it would
    // write to a dead one.
    stream.rdbuf(old);
    return text.str();
}

// In the first three fields nullptr leaves the variable unset, while "" sets it to an empty value.
// The rest is what setDefaults must yield, prompts and errors as the exact text.
struct DefaultsCase {
    const char* host;
    const char* port;
    const char* name;
    const char* expectedHost;
    int expectedPort;
    const char* expectedName;
    const char* prompts;
    const char* errors;
};

class SetDefaults : public ArenaEnvironment, public ::testing::WithParamInterface<DefaultsCase> {};

TEST_P(SetDefaults, TakesTheEnvironmentAndSkipsItsPrompts) {
    const DefaultsCase& c = GetParam();
    if (c.host) setenv("ARENA_HOST", c.host, 1);
    if (c.port) setenv("ARENA_PORT", c.port, 1);
    if (c.name) setenv("ARENA_NAME", c.name, 1);
    arena::Robot robot;
    std::string errors;
    // The captures are nested so that a single setDefaults call yields both texts: `errors` is
    // filled while the outer capture of cout still runs.
    std::string prompts =
        captured(std::cout, [&] { errors = captured(std::cerr, [&] { robot.setDefaults(); }); });
    EXPECT_EQ(robot.serverName, c.expectedHost);
    EXPECT_EQ(robot.serverPort, c.expectedPort);
    EXPECT_EQ(robot.robotName, c.expectedName);
    // Compared whole: a variable that is taken must remove its own prompt and leave the other one
    // standing.
    EXPECT_EQ(prompts, c.prompts);
    EXPECT_EQ(errors, c.errors);
}

// An empty value counts as unset and gives no error. 70000 lies above 65535 and "12x" has a letter
// after its digits, so both fall back to 1111, bring the port prompt back and write one line to
// cerr, while host "h" is still taken.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetDefaults,
    ::testing::Values(DefaultsCase{nullptr, nullptr, nullptr, "localhost", 1111, "Velotar",
                                   "Zadejte IP serveru: Zadejte pripojovaci port: ", ""},
                      DefaultsCase{"10.0.0.7", "4321", "A", "10.0.0.7", 4321, "A", "", ""},
                      DefaultsCase{nullptr, "4321", nullptr, "localhost", 4321, "Velotar",
                                   "Zadejte IP serveru: ", ""},
                      DefaultsCase{"", "", "", "localhost", 1111, "Velotar",
                                   "Zadejte IP serveru: Zadejte pripojovaci port: ", ""},
                      DefaultsCase{"h", "70000", nullptr, "h", 1111, "Velotar",
                                   "Zadejte pripojovaci port: ",
                                   "ARENA_PORT: '70000' is not a port (1 to 65535)\n"},
                      DefaultsCase{"h", "12x", nullptr, "h", 1111, "Velotar",
                                   "Zadejte pripojovaci port: ",
                                   "ARENA_PORT: '12x' is not a port (1 to 65535)\n"}));

// Each check builds a new Robot after setenv, so it sees the value just set. "yes" is no synonym
// for "1".
TEST_F(ArenaEnvironment, LockstepOnlyForOne) {
    EXPECT_FALSE(arena::Robot().lockstep());
    setenv("ARENA_LOCKSTEP", "0", 1);
    EXPECT_FALSE(arena::Robot().lockstep());
    setenv("ARENA_LOCKSTEP", "yes", 1);
    EXPECT_FALSE(arena::Robot().lockstep());
    setenv("ARENA_LOCKSTEP", "1", 1);
    EXPECT_TRUE(arena::Robot().lockstep());
    arena::Robot robot;
    // The variable is still "1" here, so the false below can only come from the setter.
    robot.setLockstep(false);
    EXPECT_FALSE(robot.lockstep());
}

// `value` and `index` go in; `good`, `error` and the fields of the place are what must come out.
struct StartCase {
    const char* value; // nullptr: unset
    size_t index;
    bool good;
    arena::StartPlace::Kind kind;
    float x, y;
    bool hasHeading;
    float heading;
    const char* error;
};

class EnvironmentStart : public ArenaEnvironment,
                         public ::testing::WithParamInterface<StartCase> {};

TEST_P(EnvironmentStart, ReadsThePlaceOfTheIndex) {
    const StartCase& c = GetParam();
    if (c.value) setenv("ARENA_START", c.value, 1);
    arena::StartPlace place;
    std::string error;
    // An EXPECT, so the cases that fail go on and also check that the place kept its defaults.
    EXPECT_EQ(arena::environmentStartPlace("drivesquare", c.index, place, error), c.good);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(place.kind, c.kind);
    EXPECT_EQ(place.x, c.x);
    EXPECT_EQ(place.y, c.y);
    EXPECT_EQ(place.hasHeading, c.hasHeading);
    EXPECT_EQ(place.heading, c.heading);
}

using Kind = arena::StartPlace::Kind;
// With "1.5,-2,0.25;3,4" index 0 gets the heading 0.25 and index 1 gets 3,4 without one. The whole
// list is checked: "1,2;nowhere" fails for index 0 although its own place is good. A trailing
// semicolon makes an empty second place, which is an error, unlike a wholly empty value.
INSTANTIATE_TEST_SUITE_P(
    Cases, EnvironmentStart,
    ::testing::Values(
        StartCase{nullptr, 0, true, Kind::origin, 0, 0, false, 0, ""},
        StartCase{"", 0, true, Kind::origin, 0, 0, false, 0, ""},
        StartCase{"1.5,-2,0.25", 0, true, Kind::given, 1.5f, -2, true, 0.25f, ""},
        StartCase{"1.5,-2,0.25;3,4", 1, true, Kind::given, 3, 4, false, 0, ""},
        // Fewer places than robots: the rest keep their designed start.
        StartCase{"1.5,-2,0.25;3,4", 2, true, Kind::origin, 0, 0, false, 0, ""},
        StartCase{"1,2;nowhere", 0, false, Kind::origin, 0, 0, false, 0,
                  "drivesquare: ARENA_START: 'nowhere' is not a place (X,Y or X,Y,HEADING, or "
                  "world)"},
        StartCase{"1,2;", 0, false, Kind::origin, 0, 0, false, 0,
                  "drivesquare: ARENA_START: '' is not a place (X,Y or X,Y,HEADING, or world)"}));

TEST_F(ArenaEnvironment, AFlagsPlaceWinsOverTheEnvironment) {
    setenv("ARENA_START", "7,8,1", 1);
    arena::StartPlace place;
    std::string error;
    // The flag has to be parsed first: environmentStartPlace gets the same `place` and leaves it
    // alone once a place was given.
    ASSERT_TRUE(arena::parseStartPlace("drivesquare", "--start", "1,2", place, error));
    ASSERT_TRUE(arena::environmentStartPlace("drivesquare", 0, place, error));
    EXPECT_EQ(place.x, 1);
    EXPECT_EQ(place.y, 2);
    // The flag gave no heading, and the 1 from "7,8,1" must not be mixed into its place.
    EXPECT_FALSE(place.hasHeading);
}

} // namespace
