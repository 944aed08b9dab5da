// The observation's quick bearing: nearDirection against the C library's
// atan2, and the float of bearingAsFloat against that of bearingOf.

#include "pairrule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>

namespace {

using arena::rows::bearingAsFloat;
using arena::rows::bearingOf;
using arena::rows::directionError;
using arena::rows::nearDirection;

constexpr double pi = std::numbers::pi;

bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A finite double of random sign and of a magnitude from 1e-300 to 1e300.
double anyMagnitude(std::mt19937_64& random) {
    std::uniform_real_distribution<double> exponent(-300, 300), sign(-1, 1);
    return std::copysign(std::pow(10.0, exponent(random)), sign(random));
}

struct Sides {
    double y, x;
};

TEST(NearDirection, StaysWellWithinItsErrorOfAtan2) {
    constexpr double tiny = std::numeric_limits<double>::denorm_min();
    constexpr double huge = std::numeric_limits<double>::max();
    const Sides edges[] = {
        {0.0, 1.0},
        {-0.0, 1.0},
        {0.0, -1.0},
        {-0.0, -1.0},
        {1.0, 0.0},
        {1.0, -0.0},
        {-1.0, 0.0},
        {-1.0, -0.0},
        {1.0, 1.0},
        {-1.0, -1.0},
        {1.0, -1.0},
        {-1.0, 1.0},
        {tiny, 1.0},
        {1.0, tiny},
        {tiny, -huge},
        {huge, huge},
        {-huge, tiny},
        {tiny, tiny},
        // The ratio at the bounds between two reference angles.
        {0.13165249758739585, 1.0},
        {0.41421356237309503, 1.0},
        {0.76732698797896042, 1.0},
        {2 - std::numbers::sqrt3, 1.0},
        {std::numbers::inv_sqrt3, -1.0},
    };
    for (const Sides& s : edges)
        EXPECT_LE(std::fabs(nearDirection(s.y, s.x) - std::atan2(s.y, s.x)), directionError / 64)
            << s.y << ", " << s.x;

    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> arena(-50, 50);
    for (int k = 0; k < 2'000'000; ++k) {
        const Sides s = k % 2 ? Sides{arena(random), arena(random)}
                              : Sides{anyMagnitude(random), anyMagnitude(random)};
        const double got = nearDirection(s.y, s.x);
        ASSERT_LE(std::fabs(got - std::atan2(s.y, s.x)), directionError / 64) << s.y << ", " << s.x;
        ASSERT_EQ(std::signbit(got), std::signbit(s.y)) << s.y << ", " << s.x;
    }
}

TEST(BearingAsFloat, GivesTheFloatOfTheLibrarysBearing) {
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> arena(-50, 50), turn(-pi, pi), unit(0, 1);
    std::uniform_int_distribution<int> halfTurns(-8, 8);
    auto check = [](double dx, double dy, double heading) {
        const float want = static_cast<float>(bearingOf(dx, dy, heading));
        const float got = static_cast<float>(bearingAsFloat(dx, dy, heading));
        ASSERT_TRUE(sameBits(got, want))
            << dx << ", " << dy << ", " << heading << ": " << got << " against " << want;
    };
    for (int k = 0; k < 1'000'000; ++k) {
        const double dx = arena(random), dy = arena(random);
        const double direction = std::atan2(dy, dx);
        switch (k % 5) {
        case 0:
            check(dx, dy, turn(random));
            break;
        // Headed at the other robot to a float's precision: bearings near 0,
        // whose float an ulp of the direction can change.
        case 1:
            check(dx, dy, static_cast<float>(direction));
            break;
        // Bearings near a half turn, where whole turns are taken away.
        case 2:
            check(dx, dy, direction + halfTurns(random) * pi + (unit(random) - 0.5) * 1e-12);
            break;
        // Headings of many turns, and huge ones.
        case 3:
            check(dx, dy, turn(random) * 1e3);
            break;
        default:
            check(dx, dy, anyMagnitude(random));
            break;
        }
    }
    // Same place: straight below, exactly as bearingOf; and the axes.
    for (double heading : {0.0, -0.0, pi, -pi, 2 * pi, 1e6}) {
        check(0.0, 0.0, heading);
        check(1.0, 0.0, heading);
        check(-1.0, 0.0, heading);
        check(0.0, -1.0, heading);
        check(-0.0, 1.0, heading);
    }
}

} // namespace
