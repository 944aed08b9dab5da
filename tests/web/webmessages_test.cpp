/*
 * Pins down the exact JSON text that the encoders produce. Each test builds a record, recording or
 * layout in memory, encodes it and compares the whole string, so a change of key order, spacing or
 * number format fails here even if the JSON still means the same. The tests share no state.
 */
#include "webmessages.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

using namespace arena::web;

namespace {

TEST(Messages, SnapshotIsJsonOfTheRecordsInStreamOrder) {
    arena::StreamRecord robot{};
    robot[0] = 2;
    robot[1] = 255;
    robot[4] = 12.5f;
    robot[5] = -3.25f;
    // Formatted as a float: widened to double first, 1.5708f would print a long tail of extra
    // digits.
    robot[6] = 1.5708f;
    // Six significant digits would round this to 15, so the expected 14.99999 shows that no
    // precision is lost.
    robot[7] = 14.99999f;
    robot[11] = 1e6f;
    // JSON has no NaN or infinity; both become null, which keeps the later fields at their index.
    robot[12] = NAN;
    robot[13] = -INFINITY;
    robot[23] = 1;
    EXPECT_EQ(encodeSnapshot(7, {robot}),
              "{\"type\":\"snapshot\",\"seq\":7,\"robots\":[[2,255,0,0,12.5,-3.25,1.5708,14.99999,"
              "0,0,0,1e+06,null,null,0,0,0,0,0,0,0,0,0,1,0]]}");
    EXPECT_EQ(encodeSnapshot(8, {}), "{\"type\":\"snapshot\",\"seq\":8,\"robots\":[]}");
}

TEST(Messages, Status) {
    EXPECT_EQ(encodeLiveStatus(true, "localhost", 2222),
              "{\"type\":\"status\",\"mode\":\"live\",\"server\":\"connected\","
              "\"host\":\"localhost\",\"port\":2222}");
    EXPECT_EQ(encodeLiveStatus(false, "10.0.0.1", 5),
              "{\"type\":\"status\",\"mode\":\"live\",\"server\":\"waiting\","
              "\"host\":\"10.0.0.1\",\"port\":5}");
    EXPECT_EQ(encodePlayStatus("run.txt", 3),
              "{\"type\":\"status\",\"mode\":\"play\",\"file\":\"run.txt\",\"frames\":3}");
}

TEST(Messages, Recording) {
    Recording recording;
    arena::StreamRecord robot{};
    robot[0] = 1;
    robot[4] = 0.5f;
    recording.frames.push_back({1, 0, {robot}});
    // A frame without robots still gets its entry, with an empty array.
    recording.frames.push_back({2, 1, {}});
    EXPECT_EQ(encodeRecording("a.txt", recording),
              "{\"type\":\"recording\",\"file\":\"a.txt\",\"frames\":["
              "{\"frame\":1,\"tick\":0,\"robots\":[[1,0,0,0,0.5,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,"
              "0,0,0,0]]},{\"frame\":2,\"tick\":1,\"robots\":[]}]}");
}

struct StringCase {
    const char* name;
    std::string text;
    std::string json;
};

class JsonStringTest : public testing::TestWithParam<StringCase> {};

// appendString adds the surrounding quotes itself, so the expected text includes them.
TEST_P(JsonStringTest, Escapes) {
    std::string out;
    appendString(out, GetParam().text);
    EXPECT_EQ(out, GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(
    Strings, JsonStringTest,
    testing::Values(StringCase{"Plain", "run.txt", "\"run.txt\""},
                    StringCase{"QuoteAndBackslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
                    StringCase{"Control", std::string("a\nb\x01", 4), "\"a\\u000ab\\u0001\""},
                    StringCase{"Utf8Kept", "j\xc3\xadzda", "\"j\xc3\xadzda\""},
                    StringCase{"Windows1250Replaced", "j\xedzda", "\"j\\ufffdzda\""},
                    StringCase{"CutSequence", "a\xe2\x82", "\"a\\ufffd\\ufffd\""},
                    StringCase{"Surrogate", "\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// The warning key appears between file and frames only when a warning is passed; the two-argument
// call in the Recording test yields none.
TEST(Messages, RecordingWithAWarning) {
    Recording recording;
    recording.frames.push_back({1, 0, {}});
    EXPECT_EQ(encodeRecording("a.txt", recording, "line 2, column 1: text"),
              "{\"type\":\"recording\",\"file\":\"a.txt\",\"warning\":\"line 2, column 1: text\","
              "\"frames\":[{\"frame\":1,\"tick\":0,\"robots\":[]}]}");
}

TEST(Messages, WorldShapes) {
    arena::world::Layout shapes;
    // An unset boundary is null, while shape lists without entries stay as empty arrays.
    EXPECT_EQ(encodeWorld("none.json", shapes),
              "{\"type\":\"world\",\"file\":\"none.json\",\"boundary\":null,\"walls\":[],"
              "\"circles\":[],\"boxes\":[]}");
    shapes.boundary = arena::world::Box{-30, -25, 30, 25.5};
    shapes.walls.push_back({0, 0.1, 5, 0});
    shapes.circles.push_back({1, 2, 3});
    // 1e9 comes out as 1e+09, which is shorter than 1000000000 and still a valid JSON number.
    shapes.boxes.push_back({-1, -2, 1e9, 2});
    EXPECT_EQ(encodeWorld("room.json", shapes),
              "{\"type\":\"world\",\"file\":\"room.json\",\"boundary\":[-30,-25,30,25.5],"
              "\"walls\":[[0,0.1,5,0]],\"circles\":[[1,2,3]],\"boxes\":[[-1,-2,1e+09,2]]}");
}

} // namespace
