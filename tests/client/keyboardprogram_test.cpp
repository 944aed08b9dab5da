// keydrive's driving routine against a scripted peer with a key state that
// the test sets: the set-up requests at the start place, space back to it,
// the quit key, and the ends that are not a quit.

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

#include "console.h"
#include "keydrive.h"
#include "robot.h"
#include "scriptedpeer.h"

namespace {

using Requests = std::vector<std::string>;

// Each refresh takes the next set of keys held; after the last one, quit.
class ScriptedKeys : public KeyState {
  public:
    explicit ScriptedKeys(std::vector<std::set<int>> passes) : passes_(std::move(passes)) {}
    // With n scripted passes, refresh n + 1 holds no key and asks to quit; an empty script quits
    // at the first look. next_ is raised last because both lines above use the old value.
    void refresh() override {
        held_ = next_ < passes_.size() ? passes_[next_] : std::set<int>{};
        quit_ = next_ >= passes_.size();
        ++next_;
    }
    bool isDown(int key) const override { return held_.count(key) != 0; }
    bool quitRequested() const override { return quit_; }

  private:
    std::vector<std::set<int>> passes_;
    std::set<int> held_;
    size_t next_ = 0;
    bool quit_ = false;
};

struct StartCase {
    const char* name;
    // Parsed as the value of --start; when empty, the default StartPlace is used.
    std::string flag;
    std::vector<std::set<int>> passes;
    Requests requests; // after the colour
};
void PrintTo(const StartCase& c, std::ostream* os) {
    *os << c.name;
}
class KeyboardProgramStart : public testing::TestWithParam<StartCase> {};

const Requests setUpColour{"getMyId\n", "Rcolor\n255", "Gcolor\n255", "Bcolor\n0"};
// The three requests of a pass in which no drive key is held.
const Requests idlePass{"setLeftMotor\n0", "setRightMotor\n0", "distanceFromRobot\n0"};

TEST_P(KeyboardProgramStart, SetsUpAtTheStartPlaceAndSpaceReturnsThere) {
    const StartCase& c = GetParam();
    ScriptedPeer peer;
    peer.script("getMyId\n", {"0"});
    // The world case takes its start place from this reply: 7.5 and -2 return as the positionX and
    // positionY that space sends.
    peer.script("getState\n", {"0;255;255;0;7.5;-2;1;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;$"});
    Console console;
    robotName = "Velotar";
    serverName = "127.0.0.1";
    serverPort = peer.port();
    ASSERT_TRUE(connectToServer());
    StartPlace start;
    std::string error;
    if (!c.flag.empty()) {
        ASSERT_TRUE(parseStartPlace("keydrive", "--start", c.flag, start, error));
    }
    ScriptedKeys keys(c.passes);
    // Forgets what connecting sent, so that requests() holds just what keyboardProgram asked for.
    peer.clear();
    EXPECT_EQ(keyboardProgram(keys, start), KeyboardEnd::quit);
    Requests expected = setUpColour;
    expected.insert(expected.end(), c.requests.begin(), c.requests.end());
    EXPECT_EQ(peer.requests(), expected);
    EXPECT_EQ(console.err(), "");
}

// Space is answered before the motor requests of the same pass, and it sends X and Y without the
// heading, which goes out once at set-up. The world row sends no position at set-up but asks
// getState first. The last row's empty script quits before any motor request.
INSTANTIATE_TEST_SUITE_P(
    Places, KeyboardProgramStart,
    testing::Values(StartCase{"origin",
                              "",
                              {{virtualKey::space}},
                              {"positionX\n0", "positionY\n0", "getMyId\n", "positionX\n0",
                               "positionY\n0", idlePass[0], idlePass[1], idlePass[2]}},
                    StartCase{"given place",
                              "3,-4.25",
                              {{virtualKey::space}},
                              {"positionX\n3", "positionY\n-4.25", "getMyId\n", "positionX\n3",
                               "positionY\n-4.25", idlePass[0], idlePass[1], idlePass[2]}},
                    StartCase{"given place and heading",
                              "3,-4.25,1.5",
                              {{}, {virtualKey::space}},
                              {"positionX\n3", "positionY\n-4.25", "rotation\n1.5", "getMyId\n",
                               idlePass[0], idlePass[1], idlePass[2], "positionX\n3",
                               "positionY\n-4.25", idlePass[0], idlePass[1], idlePass[2]}},
                    StartCase{"world: left where connect put it",
                              "world",
                              {{virtualKey::space}},
                              {"getState\n", "getMyId\n", "positionX\n7.5", "positionY\n-2",
                               idlePass[0], idlePass[1], idlePass[2]}},
                    StartCase{
                        "quit at once", "", {}, {"positionX\n0", "positionY\n0", "getMyId\n"}}));

TEST(KeyboardProgram, WorldWithoutGetStateHasNoStartPlace) {
    ScriptedPeer peer; // answers "1" to "getState", as a server without it does
    Console console;
    robotName = "Velotar";
    serverName = "127.0.0.1";
    serverPort = peer.port();
    ASSERT_TRUE(connectToServer());
    StartPlace start;
    start.kind = StartPlace::Kind::world;
    // Parentheses make one pass with no key held. Were the missing place overlooked, the program
    // would run that pass and end with quit instead.
    ScriptedKeys keys(std::vector<std::set<int>>(1));
    EXPECT_EQ(keyboardProgram(keys, start), KeyboardEnd::noStartPlace);
}

TEST(KeyboardProgram, EndsWhenTheConnectionIsLost) {
    ScriptedPeer peer;
    Console console;
    robotName = "Velotar";
    serverName = "127.0.0.1";
    serverPort = peer.port();
    ASSERT_TRUE(connectToServer());
    // Asked for after the connect has succeeded, so the loss falls inside keyboardProgram.
    peer.closeAfter(10);
    // A thousand passes put the quit far behind the loss, while the script stays finite: a program
    // that missed the loss would end with quit and fail the test, not hang.
    ScriptedKeys keys(std::vector<std::set<int>>(1000, std::set<int>{}));
    EXPECT_EQ(keyboardProgram(keys, {}), KeyboardEnd::connectionLost);
}

} // namespace
