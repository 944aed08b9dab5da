/*
 * Turns the text of a position file into frames of robots. decodeRecording pulls 25 numbers at a
 * time through readNumber, which moves a shared offset forward, then has streamRecordFromFile
 * reorder them and appends the result to the last frame or to a new one. Reading ends at the end
 * of the text or at the first thing that is no number, and neither counts as an error; too many
 * records does, and then no frames are left.
 */
#include "recording.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "numbertext.h"

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Ignores the case of the text but not of the word, which must be given in lower case. The
// subtraction needs at <= text.size(), or the unsigned result would wrap.
bool startsWithWord(std::string_view text, size_t at, std::string_view word) {
    if (text.size() - at < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i]) return false;
    return true;
}

} // namespace

bool readNumber(std::string_view text, size_t& at, float& value) {
    size_t i = at;
    while (i < text.size() && isSpace(text[i]))
        ++i;
    size_t start = i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // "infinity" is tested as well as "inf" because it begins with it: taking 3 characters there
    // would leave "inity" to stop the next read.
    if (startsWithWord(text, i, "infinity") || startsWithWord(text, i, "inf")) {
        i += startsWithWord(text, i, "infinity") ? 8 : 3;
        value = negative ? -std::numeric_limits<float>::infinity()
                         : std::numeric_limits<float>::infinity();
        at = i;
        return true;
    }
    if (startsWithWord(text, i, "nan")) {
        value = std::numeric_limits<float>::quiet_NaN();
        at = i + 3;
        return true;
    }
    size_t digits = 0;
    while (i < text.size() && isDigit(text[i])) {
        ++i;
        ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i])) {
            ++i;
            ++digits;
        }
    }
    // One digit on either side of the point is enough: "5." and ".5" pass, while "." or a lone
    // sign fails with at untouched.
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        // The exponent is taken when a digit follows; for "2e+" the number is 2 and at stops on
        // the "e".
        size_t e = i + 1;
        if (e < text.size() && (text[e] == '+' || text[e] == '-')) ++e;
        if (e < text.size() && isDigit(text[e])) {
            while (e < text.size() && isDigit(text[e]))
                ++e;
            i = e;
        }
    }
    // strtof on the exact text keeps the playback's single rounding.
    std::string number(text.substr(start, i - start));
    value = std::strtof(number.c_str(), nullptr);
    at = i;
    return true;
}

StreamRecord streamRecordFromFile(const std::array<float, 25>& v) {
    auto whole = [](double x) { return static_cast<float>(truncToInt(x)); };
    StreamRecord r{};
    r[0] = v[1];                // id
    // The file holds 192 minus the colour, so a stored -63 gives 192 + 63 = 255.
    r[1] = whole(192.0 - v[5]); // red
    r[2] = whole(192.0 - v[6]); // green
    r[3] = 255;                 // blue is not kept
    r[4] = v[2];                // x
    r[5] = v[3];                // y
    r[6] = v[4];                // heading
    r[7] = v[7];                // left wheel speed
    r[8] = v[8];                // right wheel speed
    r[9] = v[9];                // left motor power
    r[10] = v[10];              // right motor power
    r[11] = v[11];              // left encoder
    r[12] = v[12];              // right encoder
    r[13] = v[15];              // left servo
    r[14] = v[16];              // right servo
    for (int s = 0; s < 8; ++s)
        r[15 + s] = v[17 + s]; // sensors
    r[23] = v[13];             // LED
    r[24] = 0;                 // the start button is not kept
    return r;
}

bool decodeRecording(std::string_view text, Recording& recording, std::string& error) {
    recording.frames.clear();
    // Lives across records so that a short last one is completed from its predecessor: 30 numbers
    // give two records, the second with 5 new values and 20 old ones.
    std::array<float, 25> values{};
    size_t at = 0;
    size_t records = 0;
    for (;;) {
        int read = 0;
        while (read < 25 && readNumber(text, at, values[read]))
            ++read;
        if (read == 0) break;
        if (++records > maxRecordingRecords) {
            recording.frames.clear();
            error = "more than " + std::to_string(maxRecordingRecords) + " records";
            return false;
        }
        // A record is compared with the last frame alone, so frame numbers 7, 7, 8, 7 give three
        // frames of 2, 1 and 1 robots.
        float frame = values[0];
        // NaN frame numbers differ from everything, so each starts a frame.
        if (recording.frames.empty() || !(recording.frames.back().frame == frame))
            recording.frames.push_back({frame, values[14], {}});
        recording.frames.back().robots.push_back(streamRecordFromFile(values));
        if (read < 25) break;
    }
    return true;
}
