#include "numbertext.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace arena {

std::string intToString(int value) {
    return std::to_string(value);
}

std::string floatToString(float value) {
    // to_chars in general format with a precision writes what "%.6g" writes,
    // without the C library's locale and format parsing.
    char text[48];
    auto written = std::to_chars(text, text + sizeof text, static_cast<double>(value),
                                 std::chars_format::general, 6);
    std::string result(text, written.ptr);
    // The system's texts carry at least three exponent digits (1e+006).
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
    // Only the decimal form: strtod alone would also read hexadecimal, "inf",
    // "infinity" and "nan". The longest decimal prefix goes to strtod, so
    // rounding and the overflow to infinity are strtod's.
    const char* const begin = text.c_str();
    const char* p = begin;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    const char* const start = p;
    if (*p == '+' || *p == '-') ++p;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    bool digits = false;
    while (digit(*p)) {
        ++p;
        digits = true;
    }
    if (*p == '.') {
        ++p;
        while (digit(*p)) {
            ++p;
            digits = true;
        }
    }
    if (!digits) return 0;
    if (*p == 'e' || *p == 'E') {
        const char* exponent = p + 1;
        if (*exponent == '+' || *exponent == '-') ++exponent;
        if (digit(*exponent)) {
            p = exponent;
            while (digit(*p))
                ++p;
        }
    }
    const std::string decimal(start, p);
    return std::strtod(decimal.c_str(), nullptr);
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

} // namespace arena
