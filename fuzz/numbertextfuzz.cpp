// The number texts on hostile input: the readers against the C library's own
// reading, and the writers read back.
//
// Input: the whole input is a text for the readers; its first bytes are also
// taken as a float, a double and an int for the writers.
// Checked: stringToInt is atoi saturated at the int range; stringToDouble is
// strtod on the decimal part of the text (hexadecimal, "inf" and "nan" are not
// read; the written "inf" and "nan" read back as 0); a written float reads
// back within its six digits and writes again to the same text; narrowing and
// truncation saturate.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "numbertext.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "numbertextFuzz: %s: \"%s\"\n", what, detail.c_str());
    std::abort();
}

// atoi's reading, saturated: white space, a sign, digits.
int referenceInt(const char* text) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    long long value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        if (value > 1LL + INT_MAX) value = 1LL + INT_MAX;
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// The shape of a written float: [-]digits[.digits][e(+|-)ddd...], inf or nan.
bool wellFormedReal(const std::string& text) {
    size_t at = text.empty() || text[0] != '-' ? 0 : 1;
    std::string rest = text.substr(at);
    if (rest == "inf" || rest == "nan") return true;
    size_t digits = 0, significant = 0;
    bool leading = true;
    for (; at < text.size() &&
           (std::isdigit(static_cast<unsigned char>(text[at])) || text[at] == '.');
         ++at) {
        if (text[at] == '.') continue;
        ++digits;
        if (text[at] != '0') leading = false;
        if (!leading) ++significant;
    }
    if (digits == 0 || significant > 6) return false;
    if (at == text.size()) return true;
    if (text[at] != 'e' || at + 2 >= text.size() || (text[at + 1] != '+' && text[at + 1] != '-'))
        return false;
    size_t exponent = text.size() - (at + 2);
    if (exponent < 3) return false;
    for (size_t i = at + 2; i < text.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

void checkFloat(float value) {
    std::string text = arena::floatToString(value);
    if (!wellFormedReal(text)) fail("malformed real", text);
    float back = arena::narrowToFloat(arena::stringToDouble(text));
    if (std::isnan(value) || std::isinf(value)) {
        if (back != 0) fail("inf or nan read as a number", text);
        return;
    }
    double error = std::fabs(static_cast<double>(back) - value);
    if (error > std::fabs(static_cast<double>(value)) * 6e-6 + 1e-44)
        fail("read back too far", text);
    // Six digits survive a float both ways for normal numbers.
    if (std::isnormal(value) && arena::floatToString(back) != text)
        fail("written again differently", text);
}

void checkNarrowing(double value) {
    float narrow = arena::narrowToFloat(value);
    if (std::isnan(value)) {
        if (!std::isnan(narrow)) fail("nan narrowed to a number", std::to_string(value));
    } else if (std::fabs(value) <= std::numeric_limits<float>::max()) {
        if (narrow != static_cast<float>(value))
            fail("narrowing in range differs", std::to_string(value));
    } else if (std::signbit(narrow) != std::signbit(value)) {
        fail("narrowing lost the sign", std::to_string(value));
    }
    int truncated = arena::truncToInt(value);
    if (std::isnan(value)) {
        if (truncated != 0) fail("nan truncated to non-zero", "");
    } else if (value > INT_MIN - 1.0 && value < INT_MAX + 1.0) {
        if (truncated != static_cast<int>(std::trunc(value)))
            fail("truncation differs", std::to_string(value));
    } else if (truncated != (value > 0 ? INT_MAX : INT_MIN)) {
        fail("truncation does not saturate", std::to_string(value));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    if (arena::stringToInt(text) != referenceInt(text.c_str()))
        fail("stringToInt differs from atoi", text);
    double parsed = arena::stringToDouble(text);
    // No decimal number holds x, i or n: cut there, and strtod reads only the
    // decimal part.
    std::string decimal = text.substr(0, text.find_first_of("xXiInN"));
    errno = 0;
    double expected = std::strtod(decimal.c_str(), nullptr);
    if (!(parsed == expected || (std::isnan(parsed) && std::isnan(expected))))
        fail("stringToDouble differs from strtod on the decimal part", text);
    checkNarrowing(parsed);
    checkFloat(arena::narrowToFloat(parsed));

    if (size >= sizeof(float)) {
        float value;
        std::memcpy(&value, data, sizeof value);
        checkFloat(value);
    }
    if (size >= sizeof(double)) {
        double value;
        std::memcpy(&value, data, sizeof value);
        checkNarrowing(value);
    }
    if (size >= sizeof(int)) {
        int value;
        std::memcpy(&value, data, sizeof value);
        if (arena::stringToInt(arena::intToString(value)) != value)
            fail("int does not read back", arena::intToString(value));
    }
    return 0;
}
