// The keyboard program's pure parts: the key map, the selection keys, the
// terminal's key sequences and how long a terminal key counts as down.

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "keydrive.h"
#include "keystate.h"

using namespace arena::keydrive;

namespace {

// The table below fills this by position: label, the four arrows, then the two expected powers.
// Reordering the fields would compile and silently change what the rows mean.
struct ArrowsCase {
    const char* held; // the row of the key map
    bool up, down, left, right;
    MotorPowers powers;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the type. Without it a failing parameter is printed as raw bytes.
void PrintTo(const ArrowsCase& c, std::ostream* os) {
    *os << c.held;
}
class KeyMap : public testing::TestWithParam<ArrowsCase> {};

TEST_P(KeyMap, GivesTheRowsPowers) {
    const ArrowsCase& c = GetParam();
    // Opposite arrows are not treated alike: up+down gives 0, 0 whatever the side arrows do, while
    // left+right alone gives the powers of right, 50, -50. Together with up or down, left+right
    // gives 0, 0.
    EXPECT_EQ(arrowPowers(c.up, c.down, c.left, c.right), c.powers) << c.held;
}

// Every combination of the four arrows, each under its row of the key map.
INSTANTIATE_TEST_SUITE_P(
    EveryArrowState, KeyMap,
    testing::Values(ArrowsCase{"none", false, false, false, false, {0, 0}},
                    ArrowsCase{"up", true, false, false, false, {100, 100}},
                    ArrowsCase{"down", false, true, false, false, {-100, -100}},
                    ArrowsCase{"up+down", true, true, false, false, {0, 0}},
                    ArrowsCase{"up+down+left", true, true, true, false, {0, 0}},
                    ArrowsCase{"up+down+right", true, true, false, true, {0, 0}},
                    ArrowsCase{"up+down+left+right", true, true, true, true, {0, 0}},
                    ArrowsCase{"left", false, false, true, false, {-50, 50}},
                    ArrowsCase{"right", false, false, false, true, {50, -50}},
                    ArrowsCase{"left+right", false, false, true, true, {50, -50}},
                    ArrowsCase{"up+left", true, false, true, false, {0, 100}},
                    ArrowsCase{"up+right", true, false, false, true, {100, 0}},
                    ArrowsCase{"up+left+right", true, false, true, true, {0, 0}},
                    ArrowsCase{"down+left", false, true, true, false, {0, -100}},
                    ArrowsCase{"down+right", false, true, false, true, {-100, 0}},
                    ArrowsCase{"down+left+right", false, true, true, true, {0, 0}}));

// Robot 0 expects key 113 and robot 1 key 114. The numbers 2, 16 and -1 all expect 115, so a
// negative or large number shares a key instead of failing.
struct SelectCase {
    int robotNumber;
    int key;
};
void PrintTo(const SelectCase& c, std::ostream* os) {
    *os << "robot " << c.robotNumber;
}
class SelectKey : public testing::TestWithParam<SelectCase> {};
TEST_P(SelectKey, ByRobotNumber) {
    EXPECT_EQ(selectKeyFor(GetParam().robotNumber), GetParam().key);
}
INSTANTIATE_TEST_SUITE_P(Numbers, SelectKey,
                         testing::Values(SelectCase{0, 113}, SelectCase{1, 114}, SelectCase{2, 115},
                                         SelectCase{16, 115}, SelectCase{-1, 115}));

// An empty key list means that the bytes must be swallowed without a key. A zero byte inside a
// literal would end the string early, since the bytes are built from plain C strings.
struct SequenceCase {
    const char* name;
    std::string bytes;
    std::vector<int> keys;
};

void PrintTo(const SequenceCase& c, std::ostream* os) {
    *os << c.name;
}
class TerminalSequences : public testing::TestWithParam<SequenceCase> {};

// Terminal input can arrive cut at any byte, so the decoder has to keep an unfinished sequence
// between calls. For Escape, [ and A fed singly, the three results joined must be just up. The
// second decoder is a new one so that nothing left over from the first run can affect it.
TEST_P(TerminalSequences, DecodeWholeAndByteByByte) {
    const SequenceCase& c = GetParam();
    TerminalKeyDecoder whole;
    EXPECT_EQ(whole.feed(c.bytes), c.keys) << c.name;
    TerminalKeyDecoder split;
    std::vector<int> keys;
    for (char byte : c.bytes) {
        std::vector<int> more = split.feed(std::string(1, byte));
        keys.insert(keys.end(), more.begin(), more.end());
    }
    EXPECT_EQ(keys, c.keys) << c.name << " fed byte by byte";
}

const int up = virtualKey::up, down = virtualKey::down, left = virtualKey::left,
          right = virtualKey::right, space = virtualKey::space;
int f(int n) {
    return virtualKey::f(n);
}

// Parameter 2 after the semicolon adds 12 to a function key: 1;2P is F13 and 24;2~ is F24.
// Parameter 5 changes nothing, so 1;5Q stays F2. The numbers before ~ are not continuous (16, 22,
// 27 and 30 are skipped), so a key cannot be had by one subtraction. Several cases end with a good
// key to show that the decoder recovers after dropped input. The last literal is split after \x01
// because \x01A would be read as one hex escape.
INSTANTIATE_TEST_SUITE_P(
    Forms, TerminalSequences,
    testing::Values(
        SequenceCase{"arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {up, down, right, left}},
        SequenceCase{"application arrows", "\x1bOA\x1bOD", {up, left}},
        SequenceCase{"arrow with modifier", "\x1b[1;5A", {up}}, SequenceCase{"space", " ", {space}},
        SequenceCase{"xterm F1 to F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {f(1), f(2), f(3), f(4)}},
        SequenceCase{
            "VT220 F1 to F4", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {f(1), f(2), f(3), f(4)}},
        SequenceCase{"Linux console F1 to F5", "\x1b[[A\x1b[[B\x1b[[E", {f(1), f(2), f(5)}},
        SequenceCase{"F5 to F12",
                     "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
                     {f(5), f(6), f(7), f(8), f(9), f(10), f(11), f(12)}},
        SequenceCase{"VT220 F13 to F20",
                     "\x1b[25~\x1b[26~\x1b[28~\x1b[29~\x1b[31~\x1b[32~\x1b[33~\x1b[34~",
                     {f(13), f(14), f(15), f(16), f(17), f(18), f(19), f(20)}},
        SequenceCase{"xterm shifted F1 and F4", "\x1b[1;2P\x1b[1;2S", {f(13), f(16)}},
        SequenceCase{"xterm shifted F9 to F12", "\x1b[20;2~\x1b[24;2~", {f(21), f(24)}},
        SequenceCase{"SS3 shifted F2", "\x1bO2Q", {f(14)}},
        SequenceCase{"control F2 is F2", "\x1b[1;5Q", {f(2)}},
        SequenceCase{"letters, Enter, Home, Delete are no keys", "ab\r\n\x1b[H\x1b[3~\x1b[1~", {}},
        SequenceCase{"a lone Escape before a key", "\x1b\x1b[A", {up}},
        SequenceCase{"Escape then space", "\x1b ", {space}},
        SequenceCase{"an endless parameter list is dropped",
                     "\x1b[" + std::string(40, '1') + "~\x1b[B",
                     {down}},
        SequenceCase{"huge numbers do not overflow", "\x1b[99999999999999~ ", {space}},
        SequenceCase{"control bytes inside a sequence",
                     "\x1b[\x01"
                     "A\x1b[C",
                     {right}}));

struct HoldCase {
    const char* name;
    std::vector<int> seenAtMs; // sequences of one key, at these times
    int askAtMs;
    bool down;
};

void PrintTo(const HoldCase& c, std::ostream* os) {
    *os << c.name;
}
class TerminalHold : public testing::TestWithParam<HoldCase> {};

// The times are handed to KeyHold as arguments, so the test needs no sleeping and gives the same
// result on a slow machine.
TEST_P(TerminalHold, KeyCountsAsDown) {
    const HoldCase& c = GetParam();
    KeyHold hold;
    KeyHold::Clock::time_point zero{};
    for (int at : c.seenAtMs)
        hold.seen(virtualKey::up, zero + std::chrono::milliseconds(at));
    EXPECT_EQ(hold.isDown(virtualKey::up, zero + std::chrono::milliseconds(c.askAtMs)), c.down)
        << c.name;
    // Hold times are kept for each key separately: up was seen, down was not, so down must not
    // count as held at the same moment.
    EXPECT_FALSE(hold.isDown(virtualKey::down, zero + std::chrono::milliseconds(c.askAtMs)));
}

// A single press still counts 650 ms later (1000 to 1650) but not after 700 ms. Once repeats have
// come, the limit is shorter: after the last one at 1580 the key is down at 1700, 120 ms later,
// and up at 1730, 150 ms later. The press at 3000 follows a long gap, so it gets the long limit
// again and is still down after 600 ms.
INSTANTIATE_TEST_SUITE_P(
    Times, TerminalHold,
    testing::Values(
        HoldCase{"never seen", {}, 0, false}, HoldCase{"just pressed", {1000}, 1000, true},
        HoldCase{"bridges the auto-repeat delay", {1000}, 1650, true},
        HoldCase{"released after one press", {1000}, 1700, false},
        HoldCase{"repeating", {1000, 1500, 1540, 1580}, 1700, true},
        HoldCase{"released after repeating", {1000, 1500, 1540, 1580}, 1730, false},
        HoldCase{"a new press after a release waits again", {1000, 1500, 3000}, 3600, true}));

} // namespace
