#pragma once
// One number of a position file (a recording), read the same way by every
// reader of such files: white space skipped, an optional sign, decimal digits
// with "." as the decimal point and an optional exponent. Only this decimal
// form is a number: "0x10" reads as 0 followed by text, "inf" and "nan" are
// text, and text ends the reading.

#include <cstdlib>
#include <string>

namespace arena {

// Scans one number from `in`, which offers `int peek()` (the next character,
// or a negative value at the end) and `void skip()` (moves past it). On
// success `text` holds the number's characters. An exponent letter and its
// sign are taken even without exponent digits (as formatted input takes them),
// but then are not part of `text`. False when no number starts there;
// `endOfText` tells whether only white space was left.
template <class Source> bool scanPositionNumber(Source& in, std::string& text, bool& endOfText) {
    auto isDigit = [](int c) { return c >= '0' && c <= '9'; };
    auto isSpace = [](int c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    text.clear();
    while (isSpace(in.peek()))
        in.skip();
    endOfText = in.peek() < 0;
    if (endOfText) return false;
    auto take = [&] {
        text += static_cast<char>(in.peek());
        in.skip();
    };
    if (in.peek() == '+' || in.peek() == '-') take();
    int digits = 0;
    while (isDigit(in.peek())) {
        take();
        ++digits;
    }
    if (in.peek() == '.') {
        take();
        while (isDigit(in.peek())) {
            take();
            ++digits;
        }
    }
    if (digits == 0) return false;
    if (in.peek() == 'e' || in.peek() == 'E') {
        std::string mantissa = text;
        take();
        if (in.peek() == '+' || in.peek() == '-') take();
        if (isDigit(in.peek())) {
            while (isDigit(in.peek()))
                take();
        } else {
            text = mantissa;
        }
    }
    return true;
}

// The value of a scanned number, rounded once to float. strtof follows the
// calling thread's locale: callers that change it read under the "C" rules.
inline float positionNumberValue(const std::string& text) {
    return std::strtof(text.c_str(), nullptr);
}

} // namespace arena
