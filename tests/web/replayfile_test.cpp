/*
 * Follows recorded position text from single numbers to the message a user gets. readNumber takes
 * one number and moves a position along, decodeRecording gathers numbers into records and records
 * into frames, and judgeRecording explains a reading that stopped early. The last two belong
 * together: the judgement needs the same text and the recording decoded from it. decodeRecording
 * returns true in each case here, even for blank text or words, so its result alone does not tell
 * whether a file is usable.
 */
#include "replayfile.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

using namespace arena::web;

namespace {

// next is the position expected after the call, and value counts only when ok is true. name
// becomes the last part of the test's name, so it must be unique and made of letters and digits.
struct NumberCase {
    const char* name;
    const char* text;
    bool ok;
    float value;
    size_t next;
};

class ReadNumberTest : public testing::TestWithParam<NumberCase> {};

TEST_P(ReadNumberTest, ReadsAsScanf) {
    const NumberCase& c = GetParam();
    size_t at = 0;
    float value = -99;
    EXPECT_EQ(readNumber(c.text, at, value), c.ok);
    // A failed read leaves the position where it was, even past leading blanks: "  abc" ends at 0,
    // not 2.
    EXPECT_EQ(at, c.next);
    if (c.ok) {
        EXPECT_EQ(value, c.value);
    }
}

// Blanks before a number count toward the position: three blanks and the five characters of
// "-3.25" end at 8. An exponent without digits is consumed but ignored, so "1e" ends at 2 and "1e+
// 2" at 3, where strtod would step back to 1. "0x10" gives 0 and stops in front of the x.
INSTANTIATE_TEST_SUITE_P(
    Numbers, ReadNumberTest,
    testing::Values(NumberCase{"Integer", "42 ", true, 42.0f, 2},
                    NumberCase{"SpacesFirst", " \t\n-3.25x", true, -3.25f, 8},
                    NumberCase{"PlusAndExponent", "+1e+006", true, 1e6f, 7},
                    NumberCase{"ExponentWithoutDigits", "1e", true, 1.0f, 2},
                    NumberCase{"ExponentSignWithoutDigits", "1e+ 2", true, 1.0f, 3},
                    NumberCase{"LeadingPoint", ".5", true, 0.5f, 2},
                    NumberCase{"TrailingPoint", "5.", true, 5.0f, 2},
                    NumberCase{"Float32Rounding", "0.1", true, 0.1f, 3},
                    NumberCase{"InfinityIsText", "-inf", false, 0, 0},
                    NumberCase{"InfinityLongIsText", "Infinity", false, 0, 0},
                    NumberCase{"NotANumberIsText", "nan", false, 0, 0},
                    NumberCase{"HexadecimalReadsItsZero", "0x10", true, 0.0f, 1},
                    NumberCase{"Point", ".", false, 0, 0}, NumberCase{"Word", "  abc", false, 0, 0},
                    NumberCase{"Sign", "-", false, 0, 0}, NumberCase{"Empty", "", false, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A file record: frame, id, x, y, heading, shade red, shade green, then
// values 8 to 25 counting up from 8.
std::string line(int frame, int id, const char* x, const char* y, const char* heading,
                 const char* shadeRed, const char* shadeGreen) {
    // The coordinates, heading and shades are passed as text so that a test controls the exact
    // spelling the decoder reads.
    std::string text = std::to_string(frame) + " " + std::to_string(id) + " " + x + " " + y + " " +
                       heading + " " + shadeRed + " " + shadeGreen;
    // Each of these values equals its column number, counted from 1, so an expected 16 in a test
    // means the field came from column 16.
    for (int v = 8; v <= 25; ++v)
        text += " " + std::to_string(v);
    return text + "\n";
}

TEST(DecodeRecording, FramesAndFields) {
    Recording recording;
    std::string error;
    ASSERT_TRUE(decodeRecording(line(1, 0, "1.5", "-2", "0", "0", "0") +
                                    line(1, 3, "4", "5", "1.5708", "200", "-64") +
                                    line(2, 0, "2.5", "-2", "0.1", "0", "0"),
                                recording, error));
    // Three lines give two frames, because the first two share frame number 1.
    ASSERT_EQ(recording.frames.size(), 2u);
    const RecordingFrame& first = recording.frames[0];
    EXPECT_EQ(first.frame, 1.0f);
    EXPECT_EQ(first.tick, 15.0f);
    ASSERT_EQ(first.robots.size(), 2u);
    const arena::StreamRecord& a = first.robots[0];
    // id, colour (192 - 0, 192 - 0, 255), x, y, heading
    EXPECT_EQ(a[0], 0.0f);
    EXPECT_EQ(a[1], 192.0f);
    EXPECT_EQ(a[2], 192.0f);
    EXPECT_EQ(a[3], 255.0f);
    EXPECT_EQ(a[4], 1.5f);
    EXPECT_EQ(a[5], -2.0f);
    // wheel speeds 8, 9; powers 10, 11; encoders 12, 13; servos 16, 17;
    // sensors 18 to 25; LED 14; no start button.
    EXPECT_EQ(a[7], 8.0f);
    EXPECT_EQ(a[8], 9.0f);
    EXPECT_EQ(a[9], 10.0f);
    EXPECT_EQ(a[10], 11.0f);
    EXPECT_EQ(a[11], 12.0f);
    EXPECT_EQ(a[12], 13.0f);
    EXPECT_EQ(a[13], 16.0f);
    EXPECT_EQ(a[14], 17.0f);
    EXPECT_EQ(a[15], 18.0f);
    EXPECT_EQ(a[22], 25.0f);
    EXPECT_EQ(a[23], 14.0f);
    EXPECT_EQ(a[24], 0.0f);
    // The shades 200 and -64 are subtracted from 192, giving -8 and 256, and both are stored
    // without clamping.
    const arena::StreamRecord& b = first.robots[1];
    EXPECT_EQ(b[0], 3.0f);
    EXPECT_EQ(b[1], -8.0f);  // drawn through its low 8 bits: 248
    EXPECT_EQ(b[2], 256.0f); // drawn as 0
    EXPECT_EQ(b[6], 1.5708f);
    ASSERT_EQ(recording.frames[1].robots.size(), 1u);
    EXPECT_EQ(recording.frames[1].robots[0][6], 0.1f);
}

TEST(DecodeRecording, EndsAtTextThatIsNoNumber) {
    Recording recording;
    std::string error;
    ASSERT_TRUE(decodeRecording(line(1, 0, "1", "1", "0", "0", "0") + "junk " +
                                    line(2, 0, "1", "1", "0", "0", "0"),
                                recording, error));
    // Reading ends for good at the word: the complete record after it is not picked up.
    ASSERT_EQ(recording.frames.size(), 1u);
    EXPECT_EQ(recording.frames[0].robots.size(), 1u);
}

TEST(DecodeRecording, InfinityAndNotANumberEndTheReading) {
    Recording recording;
    std::string error;
    // The second record breaks off at "inf": its first two values are read and
    // the rest keep the first record's values.
    ASSERT_TRUE(decodeRecording(line(1, 0, "1", "2", "0", "0", "0") + "2 5 inf " +
                                    line(3, 0, "1", "1", "0", "0", "0"),
                                recording, error));
    ASSERT_EQ(recording.frames.size(), 2u);
    EXPECT_EQ(recording.frames[1].frame, 2.0f);
    ASSERT_EQ(recording.frames[1].robots.size(), 1u);
    EXPECT_EQ(recording.frames[1].robots[0][0], 5.0f); // id
    EXPECT_EQ(recording.frames[1].robots[0][4], 1.0f); // x kept
    // The recording still holds two frames from the call above; finding one afterwards shows that
    // decoding replaces the old contents.
    ASSERT_TRUE(decodeRecording("1 nan", recording, error));
    ASSERT_EQ(recording.frames.size(), 1u);
    EXPECT_EQ(recording.frames[0].frame, 1.0f);
    // Only the frame number was read. The id is 0 and not the 5 of the previous call, so kept
    // values never carry over from one decoding to the next.
    EXPECT_EQ(recording.frames[0].robots[0][0], 0.0f);
}

TEST(DecodeRecording, ShortLastRecordKeepsEarlierValues) {
    Recording recording;
    std::string error;
    // The last record has only a frame number, an id and x. It still counts as a record, and its
    // other fields repeat those of the record before.
    ASSERT_TRUE(decodeRecording(line(1, 0, "1", "2", "0", "0", "0") + "2 5 7", recording, error));
    ASSERT_EQ(recording.frames.size(), 2u);
    const arena::StreamRecord& last = recording.frames[1].robots[0];
    EXPECT_EQ(last[0], 5.0f); // id read
    EXPECT_EQ(last[4], 7.0f); // x read
    EXPECT_EQ(last[5], 2.0f); // y kept from the record before
    EXPECT_EQ(last[11], 12.0f);
}

// A frame is a run of neighbouring records with the same number. The numbers 1, 3, 3, 1 make three
// frames: the gap adds no empty frame, and the later 1 does not join the first.
TEST(DecodeRecording, FrameNumberChangeStartsAFrameEvenWhenNotOneMore) {
    Recording recording;
    std::string error;
    ASSERT_TRUE(decodeRecording(
        line(1, 0, "0", "0", "0", "0", "0") + line(3, 0, "0", "0", "0", "0", "0") +
            line(3, 1, "0", "0", "0", "0", "0") + line(1, 0, "0", "0", "0", "0", "0"),
        recording, error));
    ASSERT_EQ(recording.frames.size(), 3u);
    EXPECT_EQ(recording.frames[1].frame, 3.0f);
    EXPECT_EQ(recording.frames[1].robots.size(), 2u);
    EXPECT_EQ(recording.frames[2].frame, 1.0f);
}

TEST(DecodeRecording, EmptyAndBlankFilesHaveNoFrames) {
    Recording recording;
    std::string error;
    EXPECT_TRUE(decodeRecording("", recording, error));
    EXPECT_TRUE(recording.frames.empty());
    EXPECT_TRUE(decodeRecording(" \n\t\n", recording, error));
    EXPECT_TRUE(recording.frames.empty());
}

} // namespace

namespace {

// An empty refusal and an empty warning together mean that the file is accepted without remark.
struct JudgeCase {
    const char* name;
    std::string text;
    const char* refusal;
    const char* warning;
};

class JudgeRecordingTest : public testing::TestWithParam<JudgeCase> {};

// What arenaweb says of a --play file: a refusal when no record was read,
// a warning naming the place of the text that stopped the reading.
TEST_P(JudgeRecordingTest, RefusalOrWarning) {
    Recording recording;
    std::string error, refusal, warning;
    // This holds for the refused files too, since finding no records is not a decoding error.
    ASSERT_TRUE(decodeRecording(GetParam().text, recording, error));
    judgeRecording(GetParam().text, recording, refusal, warning);
    EXPECT_EQ(refusal, GetParam().refusal);
    EXPECT_EQ(warning, GetParam().warning);
}

// One complete record of 25 numbers in frame 1. Repeating it adds a record to the same frame, not
// a new frame.
const std::string record = "1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";

INSTANTIATE_TEST_SUITE_P(
    Files, JudgeRecordingTest,
    testing::Values(
        JudgeCase{"Whole", record + record, "", ""},
        JudgeCase{"Empty", "", "holds no position records (it is empty or only white space)", ""},
        JudgeCase{"Blank", " \n\t", "holds no position records (it is empty or only white space)",
                  ""},
        JudgeCase{"Text", "\n  frame id\n",
                  "holds no position records (line 2, column 3: text that is not a number)", ""},
        JudgeCase{"TextAfterRecords", record + "2 0 x", "",
                  "line 2, column 5: text that is not a number; the replay ends there, "
                  "after 2 frames"},
        JudgeCase{"TextAfterOneRecord", record + " \n inf", "",
                  "line 3, column 2: text that is not a number; the replay ends there, "
                  "after 1 frame"},
        JudgeCase{"ShortLastRecordIsNoText", record + "2 0 1", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
