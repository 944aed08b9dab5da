/*
 * Checks the conversions between numbers and text, and the narrowing from double to float and int,
 * against fixed tables and against printf. Each table pairs an input with its exact result, and a
 * parameterised test runs once per row. The rows gather around the borders where a result changes
 * form: rounding, exponent notation, saturation, and text that stops being a number. A last test
 * compares floatToString with "%g" on a large, repeatable set of floats.
 */
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

#include "numbertext.h"

struct FloatText {
    float value;
    const char* text;
};

class FloatToString : public testing::TestWithParam<FloatText> {};

TEST_P(FloatToString, WritesSixSignificantDigitsWithThreeDigitExponent) {
    EXPECT_EQ(arena::floatToString(GetParam().value), GetParam().text);
}

// Exponent notation begins below 0.0001 and where rounding to six digits reaches 1000000: 999999
// stays as it is, but 999999.5 becomes "1e+006". 1e-40f is subnormal and has fewer bits, which is
// why it prints as 9.99995e-041. Negative zero keeps its sign.
INSTANTIATE_TEST_SUITE_P(
    Values, FloatToString,
    testing::Values(FloatText{0.5f, "0.5"}, FloatText{100.0f, "100"}, FloatText{1e6f, "1e+006"},
                    FloatText{1e-5f, "1e-005"}, FloatText{123.4567f, "123.457"},
                    FloatText{0.0001f, "0.0001"}, FloatText{0.00001f, "1e-005"},
                    FloatText{999999.0f, "999999"}, FloatText{999999.5f, "1e+006"},
                    FloatText{1000000.0f, "1e+006"}, FloatText{1234567.0f, "1.23457e+006"},
                    FloatText{-0.333333343f, "-0.333333"}, FloatText{-3.25f, "-3.25"},
                    FloatText{0.0f, "0"}, FloatText{-0.0f, "-0"}, FloatText{15.0f, "15"},
                    FloatText{1.5707963f, "1.5708"}, FloatText{1e30f, "1e+030"},
                    FloatText{3e38f, "3e+038"}, FloatText{1e-40f, "9.99995e-041"},
                    FloatText{-2e-7f, "-2e-007"}));

struct IntText {
    const char* text;
    int value;
};

class StringToInt : public testing::TestWithParam<IntText> {};

// Leading white space and one sign are skipped, then digits are read up to the first other
// character. Values beyond int, for which atoi promises nothing, must end at the nearest limit.
TEST_P(StringToInt, FollowsAtoiAndSaturates) {
    EXPECT_EQ(arena::stringToInt(GetParam().text), GetParam().value);
}

// "- 3" gives 0 because the digits must follow the sign directly. "0x10" stops at the x, and "007"
// is read as decimal.
INSTANTIATE_TEST_SUITE_P(Texts, StringToInt,
                         testing::Values(IntText{"200", 200}, IntText{"12.7", 12}, IntText{"", 0},
                                         IntText{"abc", 0}, IntText{"  -50", -50},
                                         IntText{"+7x", 7}, IntText{"\n\t 3", 3}, IntText{"- 3", 0},
                                         IntText{"1e3", 1}, IntText{"2147483647", INT_MAX},
                                         IntText{"2147483648", INT_MAX},
                                         IntText{"-2147483648", INT_MIN},
                                         IntText{"-99999999999999999999999", INT_MIN},
                                         IntText{"99999999999999999999999", INT_MAX},
                                         IntText{"0x10", 0}, IntText{"007", 7}));

struct DoubleText {
    const char* text;
    double value;
};

class StringToDouble : public testing::TestWithParam<DoubleText> {};

// Compares with ==, for which -0.0 equals 0.0, so the sign of a zero result is not checked.
TEST_P(StringToDouble, FollowsStrtod) {
    EXPECT_EQ(arena::stringToDouble(GetParam().text), GetParam().value);
}

// The decimal separator is a point: "12,5" ends at the comma and gives 12.
INSTANTIATE_TEST_SUITE_P(Texts, StringToDouble,
                         testing::Values(DoubleText{"1.5", 1.5}, DoubleText{" -2e3x", -2000},
                                         DoubleText{"abc", 0}, DoubleText{"", 0},
                                         DoubleText{".25", 0.25}, DoubleText{"1e+006", 1e6},
                                         DoubleText{"12,5", 12}));

// Decimal and exponent notation only: what strtod reads beyond that reads as
// the decimal number it starts with.
INSTANTIATE_TEST_SUITE_P(
    DecimalOnly, StringToDouble,
    testing::Values(DoubleText{"0x10", 0}, DoubleText{"0X1p3", 0}, DoubleText{"-0x10", 0},
                    DoubleText{"inf", 0}, DoubleText{"-infinity", 0}, DoubleText{"INF", 0},
                    DoubleText{"nan", 0}, DoubleText{"nan(1)", 0}, DoubleText{" +3.5e+2z", 350},
                    DoubleText{"1e", 1}, DoubleText{"1.5e+x", 1.5}, DoubleText{"-.5E-1", -0.05},
                    DoubleText{"5.", 5}, DoubleText{".", 0}, DoubleText{"-", 0},
                    DoubleText{"1e-999", 0}, DoubleText{"1e999", INFINITY},
                    DoubleText{"-1e999", -INFINITY}, DoubleText{"\v\f\r\n7", 7}));

TEST(NarrowToFloat, RoundsAndSaturatesToInfinity) {
    EXPECT_EQ(arena::narrowToFloat(0.1), 0.1f);
    // A plain cast of a value this far beyond float is undefined in C++, so the result has to be
    // settled by the function.
    EXPECT_EQ(arena::narrowToFloat(1e300), std::numeric_limits<float>::infinity());
    EXPECT_EQ(arena::narrowToFloat(-1e300), -std::numeric_limits<float>::infinity());
    // Just above the largest float still rounds down to it.
    EXPECT_EQ(arena::narrowToFloat(3.4028235e38 * (1 + 1e-9)), std::numeric_limits<float>::max());
    // NaN compares unequal even to itself, so EXPECT_EQ could not check this.
    EXPECT_TRUE(std::isnan(arena::narrowToFloat(NAN)));
}

struct Truncation {
    double value;
    int result;
};

class TruncToInt : public testing::TestWithParam<Truncation> {};

TEST_P(TruncToInt, TruncatesTowardZeroAndSaturates) {
    EXPECT_EQ(arena::truncToInt(GetParam().value), GetParam().result);
}

// 2147483647.9 is above INT_MAX yet truncates exactly to it, and -2147483648.9 likewise to
// INT_MIN. NaN has no nearest integer and gives 0.
INSTANTIATE_TEST_SUITE_P(Values, TruncToInt,
                         testing::Values(Truncation{1234.9, 1234}, Truncation{-0.5, 0},
                                         Truncation{-10.9, -10}, Truncation{62.5, 62},
                                         Truncation{2147483647.9, INT_MAX},
                                         Truncation{1e30, INT_MAX}, Truncation{-1e30, INT_MIN},
                                         Truncation{-2147483648.9, INT_MIN}, Truncation{NAN, 0},
                                         Truncation{INFINITY, INT_MAX},
                                         Truncation{-INFINITY, INT_MIN}));

// floatToString must write exactly what "%g" writes (exponent widened to
// three digits), for every kind of float: normal, subnormal, huge, special.
TEST(FloatToString, AgreesWithPrintfOnManyFloats) {
    // The fixed seed makes each run test the same floats, so a failure can be repeated. The
    // generator relies on unsigned arithmetic wrapping at 32 bits.
    uint32_t state = 12345;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state;
    };
    auto printfText = [](float value) {
        char text[64];
        std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
        std::string result = text;
        size_t e = result.find('e');
        // e + 2 is the first exponent digit, after the "e" and its sign. "1e+06" has two digits
        // there, so one zero is inserted to give "1e+006"; text that already has three is left
        // alone.
        if (e != std::string::npos && result.size() - (e + 2) < 3)
            result.insert(e + 2, 3 - (result.size() - (e + 2)), '0');
        return result;
    };
    std::vector<float> values = {0.0f,         -0.0f,           INFINITY,  -INFINITY, 999999.5f,
                                 9.999995e-5f, 0.000099999994f, 123456.5f, 1e-45f};
    for (int i = 0; i < 200000; ++i) {
        // Random bits taken as a float spread over the whole exponent range, subnormals included.
        // memcpy does this without breaking the aliasing rules.
        uint32_t bits = next();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        // How printf spells a NaN depends on the platform, so there is no fixed text to compare
        // with.
        if (!std::isnan(value)) values.push_back(value);
        // Adds values from -1000 to 1000 in steps of 0.001, which random bits would seldom hit.
        // The remainder becomes an int before the subtraction, as unsigned arithmetic would wrap
        // below zero.
        values.push_back(static_cast<float>(static_cast<int>(next() % 2000001) - 1000000) / 1000);
    }
    for (float value : values)
        ASSERT_EQ(arena::floatToString(value), printfText(value)) << value;
}
