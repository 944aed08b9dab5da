// The integer functions of the movement routines, as tables.

#include <climits>
#include <gtest/gtest.h>

#include "robot.h"

namespace {

// One row type serves functions of one to three arguments. absValue reads only a and clampToRange
// only a and b; the fields they do not use are 0.
struct Ints {
    int a, b, c;
    int expected;
};

void PrintTo(const Ints& c, std::ostream* os) {
    *os << c.a << ", " << c.b << ", " << c.c << " -> " << c.expected;
}

class AbsValue : public testing::TestWithParam<Ints> {};
TEST_P(AbsValue, Rule) {
    EXPECT_EQ(absValue(GetParam().a), GetParam().expected);
}
// INT_MIN + 1 is the lowest value whose magnitude still fits an int, so it marks the edge next to
// the saturated case.
INSTANTIATE_TEST_SUITE_P(Cases, AbsValue,
                         testing::Values(Ints{5, 0, 0, 5}, Ints{-5, 0, 0, 5}, Ints{0, 0, 0, 0},
                                         Ints{INT_MAX, 0, 0, INT_MAX},
                                         Ints{INT_MIN + 1, 0, 0, INT_MAX},
                                         // No negation overflow: saturates.
                                         Ints{INT_MIN, 0, 0, INT_MAX}));

// The result is whichever of a and b lies nearer to the reference c. About 110, the value 112 is 2
// away and 100 is 10 away, so 112 is returned.
class CloserTo : public testing::TestWithParam<Ints> {};
TEST_P(CloserTo, Rule) {
    const Ints& c = GetParam();
    EXPECT_EQ(closerTo(c.a, c.b, c.c), c.expected);
}
// The extreme rows need distances wider than an int. About 0, INT_MIN is one further away than
// INT_MAX, so INT_MAX wins in either argument order. From INT_MAX to INT_MIN the distance is
// 4294967295, which would wrap in int arithmetic and make INT_MIN look near.
INSTANTIATE_TEST_SUITE_P(Cases, CloserTo,
                         testing::Values(Ints{5, -5, 0, 5},   // a tie keeps a
                                         Ints{10, -3, 0, -3}, //
                                         Ints{-3, 10, 0, -3}, //
                                         Ints{60, 1000, 0, 60}, Ints{60, 20, 0, 20},
                                         Ints{100, 120, 110, 100}, // tie about ref
                                         Ints{100, 112, 110, 112},
                                         Ints{INT_MAX, INT_MIN, 0, INT_MAX},
                                         Ints{INT_MIN, INT_MAX, 0, INT_MAX},
                                         Ints{INT_MIN, 0, INT_MAX, 0}));

// The tolerance is inclusive on both sides of the target: 100 and 125 are 25 apart and match with
// tolerance 25, while 100 and 126 do not. A tolerance of 0 demands equality.
struct Within {
    int value, target, tolerance;
    bool expected;
};
void PrintTo(const Within& c, std::ostream* os) {
    *os << c.value << ", " << c.target << ", " << c.tolerance << " -> " << c.expected;
}
class IsWithin : public testing::TestWithParam<Within> {};
TEST_P(IsWithin, Rule) {
    const Within& c = GetParam();
    EXPECT_EQ(isWithin(c.value, c.target, c.tolerance), c.expected);
}
INSTANTIATE_TEST_SUITE_P(Cases, IsWithin,
                         testing::Values(Within{100, 125, 25, true}, Within{100, 75, 25, true},
                                         Within{100, 126, 25, false}, Within{100, 74, 25, false},
                                         Within{100, 100, 0, true}, Within{-100, -125, 25, true},
                                         Within{-100, -126, 25, false},
                                         // Sums beyond the int range do not wrap.
                                         Within{INT_MAX, INT_MIN, 25, false},
                                         Within{INT_MIN, INT_MAX, 25, false},
                                         Within{INT_MAX - 10, INT_MAX, 25, true},
                                         Within{INT_MIN + 10, INT_MIN, 25, true}));

// The range runs from 0 to the second argument.
class ClampToRange : public testing::TestWithParam<Ints> {};
TEST_P(ClampToRange, Rule) {
    const Ints& c = GetParam();
    EXPECT_EQ(clampToRange(c.a, c.b), c.expected);
}
// The last two rows fix the order of the tests for a negative maximum. With -10 as the maximum, -5
// is above it and gives -10 without being raised to 0, while -20 is not above it, falls to the
// check against 0 and gives 0. Swapping the two checks would change the first of these results.
INSTANTIATE_TEST_SUITE_P(Cases, ClampToRange,
                         testing::Values(Ints{-5, 10, 0, 0}, Ints{15, 10, 0, 10}, Ints{7, 10, 0, 7},
                                         Ints{0, 10, 0, 0}, Ints{10, 10, 0, 10},
                                         // The comparison with max comes first.
                                         Ints{-5, -10, 0, -10}, Ints{-20, -10, 0, 0}));

// The arguments are the value, then the upper limit, then the lower one. A value equal to a limit
// is returned as it is.
class LimitValue : public testing::TestWithParam<Ints> {};
TEST_P(LimitValue, Rule) {
    const Ints& c = GetParam();
    EXPECT_EQ(limitValue(c.a, c.b, c.c), c.expected);
}
INSTANTIATE_TEST_SUITE_P(Cases, LimitValue,
                         testing::Values(Ints{200, 80, -80, 80}, Ints{-200, 126, -126, -126},
                                         Ints{50, 80, -80, 50}, Ints{80, 80, -80, 80},
                                         Ints{-80, 80, -80, -80}, Ints{INT_MIN, 80, -80, -80},
                                         Ints{INT_MAX, 80, -80, 80}));

} // namespace
