#include "numbertext.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

std::string intToString(int value) {
    return std::to_string(value);
}

std::string floatToString(float value) {
    char text[48];
    int length = std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    std::string result(text, length > 0 ? static_cast<size_t>(length) : 0);
    // The C library writes at least two exponent digits; the system's texts
    // carry at least three (1e+006).
    size_t e = result.find('e');
    if (e != std::string::npos && e + 2 < result.size()) {
        size_t digits = result.size() - (e + 2);
        if (digits < 3) result.insert(e + 2, 3 - digits, '0');
    }
    return result;
}

int stringToInt(const std::string& text) {
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

double stringToDouble(const std::string& text) {
    return std::strtod(text.c_str(), nullptr);
}

float narrowToFloat(double value) {
    // Round to nearest: from the midpoint above the largest float on, infinity.
    constexpr double overflow = 0x1.ffffffp127;
    if (value >= overflow) return std::numeric_limits<float>::infinity();
    if (value <= -overflow) return -std::numeric_limits<float>::infinity();
    if (value > std::numeric_limits<float>::max()) return std::numeric_limits<float>::max();
    if (value < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::max();
    return static_cast<float>(value);
}

int truncToInt(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483648.0) return INT_MAX;
    if (value <= -2147483649.0) return INT_MIN;
    return static_cast<int>(value);
}
