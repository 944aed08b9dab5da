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

using namespace arena::keydrive;

namespace {

using Requests = std::vector<std::string>;

// Each refresh takes the next set of keys held; after the last one, quit.
class ScriptedKeys : public KeyState {
  public:
    // One set for each pass of the driving loop; the length of the list decides how many passes
    // run before the quit.
    explicit ScriptedKeys(std::vector<std::set<int>> passes) : passes_(std::move(passes)) {}
    // Keys and quit are both taken from next_ before it moves on, so they belong to the same pass.
    // With one set {space}, the first refresh holds space without a quit; the second holds nothing
    // and quits.
    void refresh() override {
        held_ = next_ < passes_.size() ? passes_[next_] : std::set<int>{};
        quit_ = next_ >= passes_.size();
        ++next_;
    }
    // Only reads, so the routine may ask for many keys in one pass without moving the script on.
    bool isDown(int key) const override { return held_.count(key) != 0; }
    bool quitRequested() const override { return quit_; }

  private:
    std::vector<std::set<int>> passes_;
    std::set<int> held_;
    size_t next_ = 0;
    bool quit_ = false;
};

// An empty `flag` means that no --start was given and the place keeps its defaults.
struct StartCase {
    const char* name;
    std::string flag;
    std::vector<std::set<int>> passes;
    Requests requests; // after the colour
};
void PrintTo(const StartCase& c, std::ostream* os) {
    *os << c.name;
}
class KeyboardProgramStart : public testing::TestWithParam<StartCase> {};

// Green depends on the id: robot 1 gets 255 - 16, and robot 0, which the peer's answer "0" makes
// this one, the full 255.
const Requests setUpColour{"getMyId\n", "Rcolor\n255", "Gcolor\n255", "Bcolor\n0"};
// What a pass without a drive key sends: zero powers still go out each time, so letting go of a
// key stops the robot.
const Requests idlePass{"setLeftMotor\n0", "setRightMotor\n0", "distanceFromRobot\n0"};

TEST_P(KeyboardProgramStart, SetsUpAtTheStartPlaceAndSpaceReturnsThere) {
    const StartCase& c = GetParam();
    ScriptedPeer peer;
    peer.script("getMyId\n", {"0"});
    // Only the world case asks for this; 7.5 and -2 in it are the position that space must return
    // to there.
    peer.script("getState\n", {"0;255;255;0;7.5;-2;1;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;$"});
    Console console;
    // connectToServer takes its peer from these variables, so they are set before it. They outlive
    // a test, which is why each test sets all three.
    robotName = "Velotar";
    serverName = "127.0.0.1";
    serverPort = peer.port();
    ASSERT_TRUE(connectToServer());
    arena::StartPlace start;
    std::string error;
    if (!c.flag.empty()) {
        ASSERT_TRUE(arena::parseStartPlace("keydrive", "--start", c.flag, start, error));
    }
    ScriptedKeys keys(c.passes);
    // Drops the requests of the connecting, so the comparison starts with the first one of
    // keyboardProgram.
    peer.clear();
    EXPECT_EQ(keyboardProgram(keys, {start}), KeyboardEnd::quit);
    Requests expected = setUpColour;
    expected.insert(expected.end(), c.requests.begin(), c.requests.end());
    // The whole sequence is compared, so an extra, missing or swapped request fails the case.
    EXPECT_EQ(peer.requests(), expected);
    EXPECT_EQ(console.err(), "");
}

// Space sends the position again ahead of that pass's motor requests. With a heading, "rotation
// 1.5" goes out in the set-up only, and space repeats just X and Y. World asks getState instead of
// sending a place. With no passes the first refresh already quits, so no motor request follows.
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

// Which key selects the client and whether it starts selected; robot 0 here.
struct SelectCase {
    const char* name;
    // The cases fill it in the order start place, inactive at the start, select key; {} keeps the
    // defaults.
    KeyboardSetup setup;
    std::vector<std::set<int>> passes;
    Requests requests; // after the set-up at the origin; a key given needs no id
};
void PrintTo(const SelectCase& c, std::ostream* os) {
    *os << c.name;
}
class KeyboardProgramSelect : public testing::TestWithParam<SelectCase> {};

// Selecting or deselecting shows as a colour: yellow for the client that drives, cyan for one that
// does not.
const Requests selected{"Rcolor\n255", "Gcolor\n255", "Bcolor\n0"};
const Requests deselected{"Rcolor\n0", "Gcolor\n255", "Bcolor\n255"};
// Sent only when no select key is given, because the key then follows from the robot's id: F2 for
// robot 0.
const Requests askId{"getMyId\n"};
const Requests forward{"setLeftMotor\n100", "setRightMotor\n100", "distanceFromRobot\n0"};

// Strings the parts together in the order given, so an expected list reads like the passes of its
// case.
Requests joined(std::initializer_list<Requests> parts) {
    Requests all;
    for (const Requests& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST_P(KeyboardProgramSelect, DrivesOnlyOnceSelected) {
    const SelectCase& c = GetParam();
    ScriptedPeer peer;
    peer.script("getMyId\n", {"0"});
    Console console;
    robotName = "Velotar";
    serverName = "127.0.0.1";
    serverPort = peer.port();
    ASSERT_TRUE(connectToServer());
    ScriptedKeys keys(c.passes);
    peer.clear();
    EXPECT_EQ(keyboardProgram(keys, c.setup), KeyboardEnd::quit);
    // The place in these setups is the default one, hence the origin; the selection requests come
    // after it.
    Requests expected = joined({setUpColour, {"positionX\n0", "positionY\n0"}});
    expected.insert(expected.end(), c.requests.begin(), c.requests.end());
    EXPECT_EQ(peer.requests(), expected);
}

const int up = virtualKey::up;
// A deselected client sends no motor requests even with Up held: {F3, up} yields only the colour.
// The pass that selects also drives, so F2 alone gives the colour and then an idle pass. In the
// last case F2 is not the select key, so the deselected colour goes out twice, at the start and
// for F2.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyboardProgramSelect,
    testing::Values(SelectCase{"designed: active at once, F2 for robot 0, F3 deselects",
                               {},
                               {{up}, {virtualKey::f(3), up}},
                               joined({askId, forward, deselected})},
                    SelectCase{"inactive until F2",
                               {arena::StartPlace{}, true},
                               {{up}, {virtualKey::f(2)}, {up}},
                               joined({askId, deselected, selected, idlePass, forward})},
                    SelectCase{"select F3 on robot 0: F2 deselects, F3 selects",
                               {arena::StartPlace{}, false, virtualKey::f(3)},
                               {{virtualKey::f(2), up}, {up}, {virtualKey::f(3), up}},
                               joined({deselected, selected, forward})},
                    SelectCase{"inactive, select F4: F2 leaves it inactive",
                               {arena::StartPlace{}, true, virtualKey::f(4)},
                               {{virtualKey::f(2), up}, {virtualKey::f(4), up}},
                               joined({deselected, deselected, selected, forward})}));

TEST(KeyboardProgram, WorldWithoutGetStateHasNoStartPlace) {
    ScriptedPeer peer; // answers "1" to "getState", as a server without it does
    Console console;
    robotName = "Velotar";
    serverName = "127.0.0.1";
    serverPort = peer.port();
    ASSERT_TRUE(connectToServer());
    arena::StartPlace start;
    // Set directly, as no flag is parsed in this test.
    start.kind = arena::StartPlace::Kind::world;
    // One empty pass: if the routine went on without a place, it would end as quit and the check
    // would fail.
    ScriptedKeys keys(std::vector<std::set<int>>(1));
    EXPECT_EQ(keyboardProgram(keys, {start}), KeyboardEnd::noStartPlace);
}

TEST(KeyboardProgram, EndsWhenTheConnectionIsLost) {
    ScriptedPeer peer;
    Console console;
    robotName = "Velotar";
    serverName = "127.0.0.1";
    serverPort = peer.port();
    ASSERT_TRUE(connectToServer());
    peer.closeAfter(10);
    // 1000 idle passes would send some 3000 requests, so the closed connection comes long before
    // the script's own quit.
    ScriptedKeys keys(std::vector<std::set<int>>(1000, std::set<int>{}));
    EXPECT_EQ(keyboardProgram(keys, {}), KeyboardEnd::connectionLost);
}

} // namespace
