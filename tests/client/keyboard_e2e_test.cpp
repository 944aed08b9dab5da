// keydrive driven by a real keyboard state: an Xvfb of the test's own with
// keys pressed by xdotool, and a pseudo-terminal for the terminal backend.

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <termios.h>
#include <unistd.h>

#include "childprocess.h"
#include "keystate.h"
#include "serverprocess.h"

using namespace arena::keydrive;

namespace {

// Starts a client against the test's own server and display. No --keys is passed, so the client
// picks its key backend itself. Called twice, it gives two clients that see the same keys.
std::unique_ptr<ChildProcess> startKeydrive(const ServerProcess& server,
                                            const VirtualDisplay& display) {
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{KEYDRIVE_PATH, "--port", std::to_string(server.robotPort())},
        std::vector<std::string>{"DISPLAY=" + display.name()});
}

// The tests wait for this prompt on the client's output before they press keys; without --start it
// is the last one of the set-up.
const std::string setUpDone = "Zadejte pocatecni souradnice robota: ";
// The last prompt when --start gives the place (and so leaves its prompt out).
const std::string colourSet = "Zadjete barvu robota (RGB): ";

// The order of the members matters: `viewer` is built from the port of `server`, so `server` has
// to be declared before it. Each test gets a new display, server and stream.
class Keyboard : public testing::Test {
  protected:
    // A fatal failure here makes gtest skip the test body, so the tests can rely on a running
    // display and server.
    void SetUp() override {
        ASSERT_TRUE(display.ready()) << "Xvfb did not start (scripts/deps.sh test installs it)";
        ASSERT_TRUE(server.waitReady());
    }
    // Holds `key` until `done` holds for the viewer stream, then lets it go.
    template <class Predicate> bool holdUntil(const std::string& key, Predicate done) {
        // If the key could not be pressed there is nothing to wait for or to release.
        if (!display.key("keydown", key)) return false;
        bool reached = viewer.waitFor(done);
        // The release stands left of the && so that it is sent even when `done` was not reached;
        // otherwise the key would stay down for the steps that follow.
        return display.key("keyup", key) && reached;
    }
    VirtualDisplay display;
    ServerProcess server;
    ViewerStream viewer{server.viewerPort()};
};

TEST_F(Keyboard, HoldingUpDrivesTheRobotForward) {
    auto keydrive = startKeydrive(server, display);
    ASSERT_TRUE(keydrive->waitForOut(setUpDone)) << keydrive->err();
    // The robot must be in the stream before at(0) is used, as at() throws for a missing entry.
    ASSERT_TRUE(viewer.waitFor([](auto& latest) { return latest.count(0) == 1; }));
    EXPECT_EQ(viewer.latest().at(0).powers(), "0;0");
    // Powers alone would only show that the command arrived; x above 2.0 shows that the robot
    // moved as well.
    ASSERT_TRUE(holdUntil("Up", [](auto& latest) {
        return latest.at(0).powers() == "100;100" && latest.at(0).x() > 2.0;
    }));
    const RobotRecord& robot = viewer.latest().at(0);
    // Exact comparison is meant: with equal powers and rotation 0 the robot moves along x alone.
    EXPECT_EQ(robot.y(), 0.0);
    EXPECT_EQ(robot.rotation(), 0.0);
    // Released, the client sends zero powers again.
    ASSERT_TRUE(viewer.waitFor([](auto& latest) { return latest.at(0).powers() == "0;0"; }));
    EXPECT_EQ(keydrive->err(), "");
}

// Both clients watch one display and so see each key press. What keeps robot 1 still is the
// selection by F2, not where the key goes.
TEST_F(Keyboard, F2LeavesOnlyRobotZerosClientDriving) {
    auto first = startKeydrive(server, display);
    ASSERT_TRUE(first->waitForOut(setUpDone));
    // Robot 0 drives away from the origin, where robot 1 will register.
    ASSERT_TRUE(
        holdUntil("Up", [](auto& latest) { return latest.count(0) && latest.at(0).x() > 3.0; }));
    // Robot 0 should stand still before the second client starts.
    ASSERT_TRUE(viewer.waitFor([](auto& latest) { return latest.at(0).powers() == "0;0"; }));

    auto second = startKeydrive(server, display);
    ASSERT_TRUE(second->waitForOut(setUpDone));
    // count(1) is tested first, since the stream may not know robot 1 yet.
    ASSERT_TRUE(viewer.waitFor([](auto& latest) {
        return latest.count(1) && latest.at(1).colour() == "255;239;0";
    })) << "robot 1 starts in (255, 255 - 16, 0)";

    // Robot 1 was 255;239;0 before, so its change to 0;255;255 shows that its client handled F2
    // too and gave up driving.
    ASSERT_TRUE(holdUntil("F2", [](auto& latest) {
        return latest.at(0).colour() == "255;255;0" && latest.at(1).colour() == "0;255;255";
    }));
    // Robot 0 is already beyond 3.0, so progress is measured from here: only a new drive can reach
    // x0 + 1.0.
    double x0 = viewer.latest().at(0).x();
    ASSERT_TRUE(holdUntil("Up", [&](auto& latest) {
        return latest.at(0).powers() == "100;100" && latest.at(0).x() > x0 + 1.0;
    }));
    // Up was held on the shared display, yet robot 1 must have neither power nor a changed x.
    const RobotRecord& idle = viewer.latest().at(1);
    EXPECT_EQ(idle.powers(), "0;0");
    EXPECT_EQ(idle.x(), 0.0);
    EXPECT_EQ(idle.colour(), "0;255;255");
    EXPECT_EQ(viewer.latest().at(0).colour(), "255;255;0");
}

// Pairs the name used to press a key with the code used to ask KeyState about it.
struct KeyCase {
    const char* keySym; // as xdotool names it
    int key;
};
// gtest finds this by the argument's type and prints the key's name instead of the bytes of the
// struct.
void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.keySym;
}

// One display serves all cases of the suite, so a case has to release the key it pressed or the
// next one would find it down.
class X11Keys : public testing::TestWithParam<KeyCase> {
  protected:
    // Static, as gtest calls it once before the first case, when no fixture object exists yet.
    static void SetUpTestSuite() { display = new VirtualDisplay; }
    static void TearDownTestSuite() {
        delete display;
        display = nullptr;
    }
    static VirtualDisplay* display;
};
VirtualDisplay* X11Keys::display = nullptr;

TEST_P(X11Keys, AreSeenDownAndUpInTheKeymap) {
    ASSERT_TRUE(display->ready());
    const KeyCase& c = GetParam();
    ::setenv("DISPLAY", display->name().c_str(), 1);
    // DISPLAY is set only around this call, so the state must find its display here. The refreshes
    // below run without the variable, and later tests don't inherit it.
    std::unique_ptr<KeyState> keys = openX11KeyState();
    ::unsetenv("DISPLAY");
    ASSERT_NE(keys, nullptr);
    // isDown answers from the last refresh, so each look has to refresh first.
    auto down = [&](int key) {
        keys->refresh();
        return keys->isDown(key);
    };
    EXPECT_FALSE(down(c.key));
    ASSERT_TRUE(display->key("keydown", c.keySym));
    // Polled, because the press may take a moment to show in the keymap.
    EXPECT_TRUE(waitUntil([&] { return down(c.key); }));
    // F24 is not pressed here; this catches an isDown that answers true for any key. It needs no
    // refresh, as it asks about the same look.
    EXPECT_FALSE(keys->isDown(virtualKey::f(24)));
    ASSERT_TRUE(display->key("keyup", c.keySym));
    EXPECT_TRUE(waitUntil([&] { return !down(c.key); }));
}

// The instantiation holds for the fixture, so each of these keys also goes through the tap test
// below.
INSTANTIATE_TEST_SUITE_P(
    Keys, X11Keys,
    testing::Values(KeyCase{"Up", virtualKey::up}, KeyCase{"Down", virtualKey::down},
                    KeyCase{"Left", virtualKey::left}, KeyCase{"Right", virtualKey::right},
                    KeyCase{"space", virtualKey::space}, KeyCase{"F1", virtualKey::f(1)},
                    KeyCase{"F3", virtualKey::f(3)}, KeyCase{"F12", virtualKey::f(12)}));

// A key pressed and released between two looks at the keyboard still counts
// as down at the next look (and only at that one).
TEST_P(X11Keys, ATapBetweenTwoLooksIsSeen) {
    ASSERT_TRUE(display->ready());
    const KeyCase& c = GetParam();
    ::setenv("DISPLAY", display->name().c_str(), 1);
    std::unique_ptr<KeyState> keys = openX11KeyState();
    ::unsetenv("DISPLAY");
    ASSERT_NE(keys, nullptr);
    // A first look before the tap; the tap then falls between this refresh and the next.
    keys->refresh();
    EXPECT_FALSE(keys->isDown(c.key));
    // A single xdotool call presses, pauses 5 ms and releases. When it returns the key is up
    // again, so a plain snapshot at the next refresh would miss it.
    ASSERT_TRUE(display->xdotool({"keydown", c.keySym, "sleep", "0.005", "keyup", c.keySym}));
    keys->refresh();
    EXPECT_TRUE(keys->isDown(c.key));
    EXPECT_FALSE(keys->isDown(virtualKey::f(24)));
    // The tap is used up by the look before; reported again, it would act twice.
    keys->refresh();
    EXPECT_FALSE(keys->isDown(c.key));
    EXPECT_FALSE(keys->quitRequested());
}

TEST(TerminalKeys, ArrowSequencesDriveAndCtrlCRestoresTheTerminal) {
    ServerProcess server;
    ASSERT_TRUE(server.waitReady());
    ViewerStream viewer(server.viewerPort());
    PseudoTerminal terminal;
    ASSERT_GE(terminal.slave, 0);
    // Line mode must be on at the start, or the checks below for its loss and its return would
    // prove nothing.
    ASSERT_TRUE(terminal.localModes() & ICANON);
    ChildProcess keydrive(
        {KEYDRIVE_PATH, "--keys", "terminal", "--port", std::to_string(server.robotPort())},
        {"DISPLAY"}, terminal.slavePath);
    ASSERT_TRUE(keydrive.waitForOut(setUpDone)) << keydrive.err();
    // Until ICANON is off, typed bytes are held back until a line ends, so keys are sent only
    // after this.
    ASSERT_TRUE(waitUntil([&] { return (terminal.localModes() & (ICANON | ECHO)) == 0; }))
        << "raw mode";
    // Auto-repeat, as a terminal sends it while Down is held.
    ASSERT_TRUE(viewer.waitFor(
        [&](auto& latest) {
            // Sends the Down arrow sequence again at each look at the stream, so the predicate
            // itself plays the auto-repeat. A terminal reports no key release, so a single
            // sequence could not stand for a held key.
            terminal.type("\x1b[B");
            return latest.count(0) && latest.at(0).powers() == "-100;-100" &&
                   latest.at(0).x() < -1.0;
        },
        std::chrono::seconds(20)));
    // Byte 3 is what Ctrl-C sends.
    ASSERT_TRUE(terminal.type("\x03"));
    // SIGINT is 2, so the status is 130, the shell's way to report an end by that signal.
    EXPECT_EQ(keydrive.wait(), 128 + SIGINT);
    // Compared with both bits: a test for nonzero would pass with just one of them restored.
    EXPECT_EQ(terminal.localModes() & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
}

// `key` holds bytes typed into the client's terminal, in the x11 cases too: there the display
// drives the robot but the quit key comes from the terminal.
struct QuitCase {
    const char* name;
    bool x11;
    std::string key;
};
void PrintTo(const QuitCase& c, std::ostream* os) {
    *os << c.name;
}
class QuitKey : public testing::TestWithParam<QuitCase> {};

TEST_P(QuitKey, OnItsOwnTerminalSendsFinishAndRestoresTheTerminal) {
    const QuitCase& c = GetParam();
    // Declared outside the if and ahead of the client, so the display lives until the client is
    // gone.
    std::unique_ptr<VirtualDisplay> display;
    std::vector<std::string> environment{"DISPLAY"};
    if (c.x11) {
        display = std::make_unique<VirtualDisplay>();
        ASSERT_TRUE(display->ready());
        environment = {"DISPLAY=" + display->name()};
    }
    ServerProcess server;
    ASSERT_TRUE(server.waitReady());
    ViewerStream viewer(server.viewerPort());
    PseudoTerminal terminal;
    ASSERT_GE(terminal.slave, 0);
    ChildProcess keydrive({KEYDRIVE_PATH, "--keys", c.x11 ? "x11" : "terminal", "--port",
                           std::to_string(server.robotPort())},
                          environment, terminal.slavePath);
    ASSERT_TRUE(keydrive.waitForOut(setUpDone)) << keydrive.err();
    ASSERT_TRUE(viewer.waitFor([](auto& latest) { return latest.count(0) == 1; }));
    ASSERT_TRUE(waitUntil([&] { return (terminal.localModes() & (ICANON | ECHO)) == 0; }))
        << "raw mode";
    if (c.x11) {
        // A q or Esc typed into some other window is not keydrive's: it still
        // drives afterwards.
        ASSERT_TRUE(display->key("key", "q"));
        ASSERT_TRUE(display->key("key", "Escape"));
        ASSERT_TRUE(display->key("keydown", "Up"));
        // An EXPECT, so that Up is released below even when the robot did not get there.
        EXPECT_TRUE(viewer.waitFor([](auto& latest) { return latest.at(0).x() > 1.0; }));
        ASSERT_TRUE(display->key("keyup", "Up"));
    }
    ASSERT_TRUE(terminal.type(c.key));
    // A quit by key ends with 0, unlike the 130 after Ctrl-C.
    EXPECT_EQ(keydrive.wait(), 0);
    // Searched as one piece, so the two lines must follow each other directly; other output may
    // stand around them.
    EXPECT_NE(keydrive.out().find("Program finished...\nDisconnected from server...\n"),
              std::string::npos)
        << keydrive.out();
    EXPECT_EQ(keydrive.err(), "");
    EXPECT_EQ(terminal.localModes() & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
}

// A lone "\x1b" is Esc but also the first byte of an arrow sequence, so the client has to tell the
// two apart. The capital Q must work like the small one.
INSTANTIATE_TEST_SUITE_P(Keys, QuitKey,
                         testing::Values(QuitCase{"terminal_q", false, "q"},
                                         QuitCase{"terminal_Esc", false, "\x1b"},
                                         QuitCase{"x11_Q", true, "Q"},
                                         QuitCase{"x11_Esc", true, "\x1b"}));

TEST(TerminalKeys, SpaceReturnsTheRobotToItsStartPlace) {
    ServerProcess server;
    ASSERT_TRUE(server.waitReady());
    ViewerStream viewer(server.viewerPort());
    PseudoTerminal terminal;
    ASSERT_GE(terminal.slave, 0);
    ChildProcess keydrive({KEYDRIVE_PATH, "--keys", "terminal", "--start", "3,-4,1.5", "--port",
                           std::to_string(server.robotPort())},
                          {"DISPLAY"}, terminal.slavePath);
    // With --start the prompt in setUpDone is not printed, and waiting for it would fail.
    ASSERT_TRUE(keydrive.waitForOut(colourSet)) << keydrive.err();
    // 3, -4 and 1.5 have exact binary values, so == is fit for them.
    ASSERT_TRUE(viewer.waitFor([](auto& latest) {
        return latest.count(0) && latest.at(0).x() == 3.0 && latest.at(0).y() == -4.0 &&
               latest.at(0).rotation() == 1.5;
    }));
    // Heading 1.5 is nearly along +y: driving raises y.
    ASSERT_TRUE(viewer.waitFor([&](auto& latest) {
        // The Up arrow, repeated at each look. From y = -4 to -2 the robot also moves by about
        // 0.14 in x, since cos 1.5 is about 0.07, so the x check after the space means something
        // too.
        terminal.type("\x1b[A");
        return latest.at(0).y() > -2.0;
    }));
    ASSERT_TRUE(viewer.waitFor([&](auto& latest) {
        // Repeated as well, so the return does not hang on a single key press. The heading is left
        // out of the check, as space sets only the position.
        terminal.type(" ");
        return latest.at(0).x() == 3.0 && latest.at(0).y() == -4.0;
    }));
    EXPECT_EQ(keydrive.err(), "");
    ASSERT_TRUE(terminal.type("q"));
    EXPECT_EQ(keydrive.wait(), 0);
}

} // namespace
