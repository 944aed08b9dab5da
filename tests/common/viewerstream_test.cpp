/*
 * Checks how a viewer's text fields are read into a fixed record, and how the order of ids shows
 * where a new snapshot begins.
 */
#include "viewerstream.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

TEST(ViewerStream, FieldsKeepEarlierValuesAndDropTheRest) {
    arena::StreamRecord values{};
    // Fills the record with a value not in the text, so that untouched entries can be told from
    // ones set to 0.
    values.fill(9);
    arena::parseViewerFields("1;;-2.5e1;0x10;inf;7", values);
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[1], 0);   // empty field
    EXPECT_EQ(values[2], -25); // exponent
    EXPECT_EQ(values[3], 0);   // hexadecimal reads as its leading 0
    EXPECT_EQ(values[4], 0);   // "inf" is no number
    EXPECT_EQ(values[5], 9);   // "7" has no ";": dropped, the value stays
    EXPECT_EQ(values[24], 9);
}

TEST(ViewerStream, FieldsAfterTheTwentyFifthAreIgnored) {
    arena::StreamRecord values{};
    std::string text;
    // Two fields more than the record holds; index 24 must still be 25.
    for (int i = 1; i <= 27; ++i)
        text += std::to_string(i) + ";";
    arena::parseViewerFields(text, values);
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[24], 25);
}

TEST(ViewerStream, SnapshotStartsWhereIdsStopAscending) {
    EXPECT_FALSE(arena::startsNewSnapshot(2, 1, false));
    EXPECT_TRUE(arena::startsNewSnapshot(1, 1, false));
    EXPECT_TRUE(arena::startsNewSnapshot(0, 1, false));
    EXPECT_TRUE(arena::startsNewSnapshot(2, 1, true));
    EXPECT_FALSE(arena::startsNewSnapshot(1.5f, 1.25f, false));
    // No comparison with NaN is true, so a NaN on either side cannot count as ascending and starts
    // a snapshot.
    EXPECT_TRUE(arena::startsNewSnapshot(std::numeric_limits<float>::quiet_NaN(), 1.0f, false));
    EXPECT_TRUE(arena::startsNewSnapshot(2.0f, std::numeric_limits<float>::quiet_NaN(), false));
}
