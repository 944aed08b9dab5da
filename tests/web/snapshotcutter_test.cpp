/*
 * Feeds chosen bytes and pauses to a SnapshotCutter and checks which snapshots come out. The
 * table-driven test turns each Event into a feed() or pause() call on one cutter, gathers the
 * finished snapshots in `done` and compares only their ids. A record ends at "$"; a snapshot ends
 * when the next id is not greater than the last one, or at a pause between records. Two further
 * tests check how field text becomes numbers, and how a cutter that refused text without records
 * starts afresh.
 */
#include "snapshotcutter.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace arena::web;

namespace {

// A record of robot `id` whose x is `x`; every other field 0.
std::string rec(int id, int x = 0) {
    std::string text = std::to_string(id) + ";0;0;0;" + std::to_string(x) + ";";
    // Fields count from 1 here: five are written above and these twenty zeros make 25, so each
    // record sets a complete row and takes nothing over from the record before it.
    for (int field = 6; field <= 25; ++field)
        text += "0;";
    return text + "$";
}

// One event the cutter sees: a receive (with or without a pause before it)
// or the pause timer.
struct Event {
    enum Kind { receive, pause } kind;
    std::string bytes;
    bool afterPause = false;
};
Event got(std::string bytes, bool afterPause = false) {
    return {Event::receive, std::move(bytes), afterPause};
}
Event pauseCame() {
    return {Event::pause, "", false};
}

struct CutCase {
    // Becomes part of the test's name in GoogleTest, so it must be unique in the table and hold
    // only letters, digits and underscores.
    const char* name;
    std::vector<Event> events;
    std::vector<std::vector<int>>
        snapshots; // ids of each snapshot completed, NaN as -1, infinity as -2
};

class SnapshotCutterTest : public testing::TestWithParam<CutCase> {};

TEST_P(SnapshotCutterTest, CutsSnapshots) {
    SnapshotCutter cutter;
    std::vector<Snapshot> done;
    for (const Event& event : GetParam().events) {
        // A feed that returns false means the text was refused, which ends the case at once.
        if (event.kind == Event::receive)
            ASSERT_TRUE(cutter.feed(event.bytes, event.afterPause, done));
        else
            cutter.pause(done);
    }
    std::vector<std::vector<int>> ids;
    for (const Snapshot& snapshot : done) {
        ids.emplace_back();
        // NaN and infinity are mapped before the cast because converting either to int is
        // undefined.
        for (const arena::StreamRecord& record : snapshot)
            ids.back().push_back(std::isnan(record[0])   ? -1
                                 : std::isinf(record[0]) ? -2
                                                         : static_cast<int>(record[0]));
    }
    EXPECT_EQ(ids, GetParam().snapshots);
}

// Most cases end with pauseCame(), since the last snapshot has no following id to end it;
// NoPauseNoEnd shows that it then stays unfinished. The 7-byte cut leaves "1;0;0;0", which stops
// before a ";", so the cutter must keep half a field. In InfinityIsGreater, 1e400 overflows to
// infinity: it is greater than 0 and joins that snapshot, but the 1 after it is not greater than
// infinity and starts another.
INSTANTIATE_TEST_SUITE_P(
    Rules, SnapshotCutterTest,
    testing::Values(
        CutCase{"AscendingIdsThenPause",
                {got(rec(0) + rec(1) + rec(2), true), pauseCame()},
                {{0, 1, 2}}},
        CutCase{"NoPauseNoEnd", {got(rec(0) + rec(1), true)}, {}},
        CutCase{"IdNotGreaterStartsASnapshot",
                {got(rec(0) + rec(1) + rec(0) + rec(1), true), pauseCame()},
                {{0, 1}, {0, 1}}},
        CutCase{"OneRobotEveryRecordItsOwn",
                {got(rec(3) + rec(3) + rec(3)), pauseCame()},
                {{3}, {3}, {3}}},
        CutCase{"IdsDescending", {got(rec(5) + rec(2)), pauseCame()}, {{5}, {2}}},
        CutCase{"RecordAcrossReceives",
                {got(rec(0) + rec(1).substr(0, 7), true), got(rec(1).substr(7)), pauseCame()},
                {{0, 1}}},
        CutCase{"PauseInsideARecordDoesNotCut",
                {got(rec(0) + rec(1).substr(0, 7), true), pauseCame(), got(rec(1).substr(7), true),
                 pauseCame()},
                {{0, 1}}},
        CutCase{"PauseBeforeAHigherIdCuts",
                {got(rec(1), true), got(rec(2), true), pauseCame()},
                {{1}, {2}}},
        CutCase{"NoPauseBeforeAHigherIdKeeps",
                {got(rec(1), true), got(rec(2), false), pauseCame()},
                {{1, 2}}},
        CutCase{"PauseTimerEndsThenHigherId",
                {got(rec(1), true), pauseCame(), got(rec(4), false), pauseCame()},
                {{1}, {4}}},
        CutCase{"PauseWithNothingNew", {got(rec(1), true), pauseCame(), pauseCame()}, {{1}}},
        CutCase{
            "EmptyRecordsCarryNothing", {got("$$" + rec(0) + "$" + rec(1)), pauseCame()}, {{0, 1}}},
        // "nan" reads as the number it starts with, 0, as in the Qt viewer.
        CutCase{
            "NanTextReadsAsZero", {got(rec(0) + "nan;0;$" + rec(1)), pauseCame()}, {{0}, {0, 1}}},
        CutCase{
            "InfinityIsGreater", {got(rec(0) + "1e400;0;$" + rec(1)), pauseCame()}, {{0, -2}, {1}}},
        CutCase{"ByteByByte",
                {got("0;0;0;0;1"), got(";"), got(rec(0).substr(10)), got(rec(1)), pauseCame()},
                {{0, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SnapshotCutter, ReadsFieldsAsTheQtViewer) {
    SnapshotCutter cutter;
    std::vector<Snapshot> done;
    // Robot 0 of the design's example, then a short record keeping the later
    // values of the record before it, then 26 fields and text after the last ";".
    ASSERT_TRUE(cutter.feed("0;255;0;0;12.5;-3.25;1.5708;15;15;127;127;15000;15000;0;0;0;0;0;0;0;0;"
                            "0;0;1;0;$"
                            "1;7;;$"
                            "2;1;2;3;1e+006;1e-005;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;9;99;junk$",
                            true, done));
    // The ids 0, 1, 2 ascend, so nothing is finished until this pause, and the three records come
    // out as one snapshot.
    ASSERT_TRUE(cutter.pause(done));
    ASSERT_EQ(done.size(), 1u);
    const Snapshot& s = done[0];
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0][4], 12.5f);
    EXPECT_EQ(s[0][5], -3.25f);
    // 1.5708 has no exact binary form, so this holds only if the text is rounded to the same float
    // as the literal.
    EXPECT_EQ(s[0][6], 1.5708f);
    EXPECT_EQ(s[0][9], 127.0f);
    EXPECT_EQ(s[0][11], 15000.0f);
    EXPECT_EQ(s[0][23], 1.0f);
    EXPECT_EQ(s[1][0], 1.0f);
    EXPECT_EQ(s[1][1], 7.0f);
    EXPECT_EQ(s[1][2], 0.0f);  // empty field
    EXPECT_EQ(s[1][4], 12.5f); // kept from the record before
    EXPECT_EQ(s[1][23], 1.0f); // kept
    EXPECT_EQ(s[2][4], 1e6f);
    EXPECT_EQ(s[2][5], 1e-5f);
    EXPECT_EQ(s[2][24], 9.0f); // the 26th field is ignored
}

TEST(SnapshotCutter, TextWithoutRecordsIsNoStream) {
    SnapshotCutter cutter;
    std::vector<Snapshot> done;
    // Exactly the limit is still accepted; the one byte more in the next feed is refused, and the
    // pending text is thrown away.
    std::string junk(SnapshotCutter::maxPendingText, 'x');
    EXPECT_TRUE(cutter.feed(junk, true, done));
    EXPECT_FALSE(cutter.feed("y", false, done));
    EXPECT_EQ(cutter.pendingBytes(), 0u);
    // A fresh start after the reset.
    EXPECT_TRUE(cutter.feed(rec(4), true, done));
    EXPECT_TRUE(cutter.pause(done));
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0][0][0], 4.0f);
}

} // namespace
