// Cutting and parsing the viewer stream, and the number texts of playback.

#include <climits>
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "playback.h"
#include "robotrecord.h"

using namespace arena::view;

namespace {

// head is what the call returns and rest is what it leaves behind, because splitAtFirst shortens
// the string it is given.
struct SplitCase {
    std::string text, head, rest;
};

class SplitAtFirst : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitAtFirst, CutsAtTheFirstSeparator) {
    // GetParam() is const, so the call works on a copy, which the second check then inspects.
    std::string text = GetParam().text;
    EXPECT_EQ(splitAtFirst(text, '$'), GetParam().head);
    EXPECT_EQ(text, GetParam().rest);
}

// Only the first separator is removed: "1;2;$3;$" returns "1;2;" and leaves "3;$", whose own
// separator stays for the next call. Text without a separator returns an empty head and is left
// whole, so "1;2;" and "$$x" give the same head and differ only in what remains.
INSTANTIATE_TEST_SUITE_P(Texts, SplitAtFirst,
                         ::testing::Values(SplitCase{"1;2;$3;$", "1;2;", "3;$"},
                                           SplitCase{"$$x", "", "$x"},
                                           SplitCase{"1;2;", "", "1;2;"}, SplitCase{"", "", ""},
                                           SplitCase{"a;$", "a;", ""}));

struct FloatCase {
    std::string text;
    float value;
};

class TextToFloat : public ::testing::TestWithParam<FloatCase> {};

TEST_P(TextToFloat, FollowsStrtodRoundedToFloat) {
    // EXPECT_EQ allows no tolerance, so the result has to be exactly the float that the literal in
    // the table denotes.
    EXPECT_EQ(textToFloat(GetParam().text), GetParam().value);
}

// Reading stops at the first character that cannot continue the number: "12abc" gives 12, "1,5"
// gives 1 because a comma is no decimal point, and "2.5e1x" gives 2.5 * 10 = 25. Text that starts
// with no number gives 0. 1e40 lies above the largest float, about 3.4e38, and becomes infinity.
INSTANTIATE_TEST_SUITE_P(
    Texts, TextToFloat,
    ::testing::Values(FloatCase{"1.5", 1.5f}, FloatCase{"  -2", -2.0f}, FloatCase{"0.1", 0.1f},
                      FloatCase{"1e+006", 1e6f}, FloatCase{"12abc", 12.0f}, FloatCase{"abc", 0.0f},
                      FloatCase{"", 0.0f}, FloatCase{"1,5", 1.0f},
                      FloatCase{"1e40", std::numeric_limits<float>::infinity()},
                      // Only the decimal form: hexadecimal, "inf" and "nan" read as
                      // the number they start with.
                      FloatCase{"0x10", 0.0f}, FloatCase{"inf", 0.0f}, FloatCase{"-infinity", 0.0f},
                      FloatCase{"nan", 0.0f}, FloatCase{"2.5e1x", 25.0f}));

TEST(ParseFields, StoresEachTerminatedFieldInTurn) {
    arena::StreamRecord values;
    // A filling other than 0 tells a slot that was left alone from one where an empty field stored
    // 0.
    values.fill(7);
    parseFields("1;;-2.5;4", values);
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[1], 0); // an empty field stores 0
    EXPECT_EQ(values[2], -2.5f);
    EXPECT_EQ(values[3], 7);  // "4" has no ";" and is dropped
    EXPECT_EQ(values[24], 7); // later values stay
}

TEST(ParseFields, AnOverlongRecordStoresTwentyFiveNumbers) {
    arena::StreamRecord values{};
    std::string text;
    // Forty fields are more than a record has room for; the surplus must be dropped without
    // shifting or overwriting the numbers already stored.
    for (int i = 1; i <= 40; ++i)
        text += std::to_string(i) + ";";
    parseFields(text, values);
    for (int i = 0; i < arena::protocol::streamFieldCount; ++i)
        EXPECT_EQ(values[i], i + 1);
}

TEST(StreamCutter, CutsFromAnOffsetAndKeepsTheRest) {
    StreamCutter cutter;
    std::string text = "1;2;$$3;";
    cutter.append(text.data(), text.size());
    EXPECT_EQ(cutter.cut(), StreamCutter::Cut::record);
    EXPECT_EQ(cutter.recordText(), "1;2;");
    EXPECT_EQ(cutter.values()[1], 2);
    EXPECT_EQ(cutter.pending(), "$3;");
    // Two separators in a row enclose no text. The cut reports this as empty but still consumes
    // one separator, so repeated cutting moves forward.
    EXPECT_EQ(cutter.cut(), StreamCutter::Cut::empty);
    EXPECT_EQ(cutter.pending(), "3;");
    // Without a separator nothing is consumed: "3;" stays pending until more text completes it.
    EXPECT_EQ(cutter.cut(), StreamCutter::Cut::none);
    EXPECT_EQ(cutter.pending(), "3;");
    // The record arrives in two pieces, and "3;" joined with "4;$" must parse as one record of two
    // fields.
    std::string more = "4;$";
    cutter.append(more.data(), more.size());
    EXPECT_EQ(cutter.cut(), StreamCutter::Cut::record);
    EXPECT_EQ(cutter.recordText(), "3;4;");
    EXPECT_EQ(cutter.values()[0], 3);
    EXPECT_EQ(cutter.values()[1], 4);
    EXPECT_EQ(cutter.pendingSize(), 0u);
}

// A record counts as begun after the pause only if its first character came with the marked
// append, and the mark covers that one record.
TEST(StreamCutter, TheFirstRecordBegunAfterAPauseIsMarked) {
    StreamCutter cutter;
    std::string first = "1;$2;";
    cutter.append(first.data(), first.size());
    ASSERT_EQ(cutter.cut(), StreamCutter::Cut::record);
    EXPECT_FALSE(cutter.cutAfterPause());
    std::string second = "$3;$4;$";
    // The third argument says that a pause came before this text. The pending "2;" is completed by
    // the leading separator, so the buffer now holds "2;", "3;" and "4;" as three records.
    cutter.append(second.data(), second.size(), true);
    ASSERT_EQ(cutter.cut(), StreamCutter::Cut::record); // "2;" began before the pause
    EXPECT_FALSE(cutter.cutAfterPause());
    ASSERT_EQ(cutter.cut(), StreamCutter::Cut::record); // "3;" is the first after it
    EXPECT_TRUE(cutter.cutAfterPause());
    ASSERT_EQ(cutter.cut(), StreamCutter::Cut::record);
    EXPECT_FALSE(cutter.cutAfterPause());
}

TEST(RobotFromValues, FieldsFromTheirStreamPositions) {
    arena::StreamRecord values;
    // Each value encodes its own index, so values[7] is 8.75. The fraction shows how a field is
    // converted: leftSpeed must be 8, where rounding would give 9, while position and rotation
    // keep their .75.
    for (int i = 0; i < arena::protocol::streamFieldCount; ++i)
        values[i] = static_cast<float>(i + 1) + 0.75f;
    // In C++ a plain cast to int is undefined for a float out of range or not a number, so the
    // conversion has to settle these cases first: too large gives INT_MAX, and not a number gives
    // 0. -3.9 is cut toward zero to -3.
    values[1] = 1e20f; // red beyond the int range
    values[2] = std::numeric_limits<float>::quiet_NaN();
    values[3] = -3.9f;
    // This is the led field; zero reads as off, while the start button at index 24 holds 25.75 and
    // reads as pressed.
    values[23] = 0;
    robotProperties robot;
    // The stream carries no name, so filling the robot from a record must leave this one
    // untouched.
    robot.name = "kept";
    robotFromValues(robot, values);
    EXPECT_EQ(robot.drawRadius, 1);
    EXPECT_EQ(robot.robotId, 1);
    EXPECT_EQ(robot.colorR, INT_MAX);
    EXPECT_EQ(robot.colorG, 0);
    EXPECT_EQ(robot.colorB, -3);
    EXPECT_EQ(robot.positionX, 5.75f);
    EXPECT_EQ(robot.positionY, 6.75f);
    EXPECT_EQ(robot.rotation, 7.75f);
    EXPECT_EQ(robot.leftSpeed, 8);
    EXPECT_EQ(robot.rightSpeed, 9);
    EXPECT_EQ(robot.leftMotorPower, 10);
    EXPECT_EQ(robot.rightMotorPower, 11);
    EXPECT_EQ(robot.leftEncoder, 12);
    EXPECT_EQ(robot.rightEncoder, 13);
    EXPECT_EQ(robot.leftServo, 14);
    EXPECT_EQ(robot.rightServo, 15);
    EXPECT_EQ(robot.sensors[0], 16);
    EXPECT_EQ(robot.sensors[7], 23);
    EXPECT_FALSE(robot.led);
    EXPECT_TRUE(robot.startButton);
    EXPECT_EQ(robot.name, "kept");
}

struct WidenedCase {
    float value;
    std::string text;
};

class WidenedText : public ::testing::TestWithParam<WidenedCase> {};

TEST_P(WidenedText, FifteenSignificantDigitsOfTheWidenedFloat) {
    EXPECT_EQ(widenedText(GetParam().value), GetParam().text);
}

// Widening to double is exact and exposes the float's rounding error: 0.1f prints as
// 0.100000001490116. Trailing zeros and a bare decimal point are dropped, and very large or small
// values take an exponent of at least two digits.
INSTANTIATE_TEST_SUITE_P(Values, WidenedText,
                         ::testing::Values(WidenedCase{0.1f, "0.100000001490116"},
                                           WidenedCase{15.0f, "15"}, WidenedCase{-2.5f, "-2.5"},
                                           WidenedCase{0.0f, "0"},
                                           WidenedCase{1e20f, "1.00000002004088e+20"},
                                           WidenedCase{1e-5f, "9.99999974737875e-06"},
                                           WidenedCase{123456.0f, "123456"}));

TEST(PlaybackLogLine, ValuesOneToFifteenSeparatedBySpaces) {
    std::array<float, arena::protocol::positionFieldCount> values;
    for (int i = 0; i < arena::protocol::positionFieldCount; ++i)
        values[i] = static_cast<float>(i);
    // A value that is not exact in binary shows that the line uses the widened text and not a
    // shorter form.
    values[2] = 0.1f;
    EXPECT_EQ(playbackLogLine(values), "0 1 0.100000001490116 3 4 5 6 7 8 9 10 11 12 13 14");
}

TEST(PlaybackRecord, ColourFromTheShadingValues) {
    std::array<float, arena::protocol::positionFieldCount> values{};
    // Each shade is subtracted from 192: 192 - 200 = -8 for red and 192 - (-64) = 256 for green.
    // Neither is clamped to 0..255, and blue is 255 without a value of its own.
    values[5] = 200;
    values[6] = -64;
    robotProperties robot = robotFromPlaybackValues(values);
    EXPECT_EQ(robot.colorR, -8);
    EXPECT_EQ(robot.colorG, 256);
    EXPECT_EQ(robot.colorB, 255);
    EXPECT_EQ(robot.drawRadius, 1);
}

} // namespace
