#pragma once
// Number texts shared by both ends of the robot connection and by the viewer stream.

#include <cstdint>
#include <string>

namespace arena {

// Decimal digits with a leading "-" for negative values.
std::string intToString(int value);

// Six significant digits in the manner of "%g", exponent with at least three
// digits: 0.5, 100, 1e+006, 1e-005, 123.457.
std::string floatToString(float value);

// atoi's rules (white space, optional sign, digits up to the first other
// character; no digits gives 0), saturating at the int range.
int stringToInt(const std::string& text);

// strtod's rules for decimal and exponent notation (leading white space,
// optional sign); text without such a number gives 0, and hexadecimal,
// "inf", "infinity" and "nan" read as the number they start with (0).
// Decimal values beyond the double range give the infinity of their sign.
double stringToDouble(const std::string& text);

// A double rounded to the nearest float; beyond the float range it becomes
// the infinity of its sign rather than undefined behaviour.
float narrowToFloat(double value);

// Truncation toward zero that saturates at the int range; NaN gives 0.
int truncToInt(double value);

} // namespace arena
