/*
 * Decodes a position file into frames and words what is to be said about how the reading ended.
 * decodeRecording leaves in textAt the offset of the text that stopped it, and judgeRecording
 * turns that offset into a refusal or a warning, with lineAndColumn naming the place.
 * judgeRecording therefore needs the same text that was decoded, and a recording for which
 * decodeRecording returned true. Number syntax is left to scanPositionNumber, which reads through
 * the small TextSource adapter.
 */
#include "replayfile.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "numbertext.h"
#include "positionnumber.h"
#include "webtexts.h"

namespace arena::web {

namespace {

// Text from an offset as a character source for scanPositionNumber.
struct TextSource {
    std::string_view text;
    size_t at;
    // Going through unsigned char keeps a byte such as 0xFF at 255, so it cannot be taken for the
    // -1 that marks the end.
    int peek() const { return at < text.size() ? static_cast<unsigned char>(text[at]) : -1; }
    void skip() { ++at; }
};

} // namespace

bool readNumber(std::string_view text, size_t& at, float& value) {
    // The scan advances its own copy of the offset. at is set after success, so a failed read
    // leaves it just past the last good number, which decodeRecording relies on.
    TextSource in{text, at};
    std::string number;
    bool endOfText = false;
    if (!scanPositionNumber(in, number, endOfText)) return false;
    value = positionNumberValue(number);
    at = in.at;
    return true;
}

StreamRecord streamRecordFromFile(const std::array<float, 25>& v) {
    auto whole = [](double x) { return static_cast<float>(truncToInt(x)); };
    StreamRecord r{};
    r[0] = v[1];                // id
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
    recording.textAt = std::string_view::npos;
    // Kept outside the loop because a record cut short takes its missing values from here; before
    // the first record they are zeros.
    std::array<float, 25> values{};
    size_t at = 0;
    size_t records = 0;
    for (;;) {
        int read = 0;
        while (read < 25 && readNumber(text, at, values[read]))
            ++read;
        if (read < 25) {
            // Skipping white space from the last good number finds either the offending text or
            // nothing. For "1 2 x" at is 3 and textAt becomes 4.
            size_t next = text.find_first_not_of(" \t\n\v\f\r", at);
            if (next != std::string_view::npos) recording.textAt = next;
        }
        if (read == 0) break;
        if (++records > maxRecordingRecords) {
            recording.frames.clear();
            error = arena::fillIn(webMessages().tooManyRecords, {std::to_string(maxRecordingRecords)});
            return false;
        }
        float frame = values[0];
        // NaN frame numbers differ from everything, so each starts a frame.
        if (recording.frames.empty() || !(recording.frames.back().frame == frame))
            recording.frames.push_back({frame, values[14], {}});
        recording.frames.back().robots.push_back(streamRecordFromFile(values));
        if (read < 25) break;
    }
    return true;
}

std::string lineAndColumn(std::string_view text, size_t at) {
    size_t line = 1, lineStart = 0;
    for (size_t i = 0; i < at && i < text.size(); ++i)
        if (text[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    return arena::fillIn(webMessages().lineAndColumn,
                         {std::to_string(line), std::to_string(at - lineStart + 1)});
}

void judgeRecording(std::string_view text, const Recording& recording, std::string& refusal,
                    std::string& warning) {
    refusal.clear();
    warning.clear();
    // No frames means that not even one number was read, so the refusal depends on whether some
    // text was in the way or the file was blank.
    if (recording.frames.empty()) {
        refusal = recording.textAt == std::string_view::npos
                      ? std::string(webMessages().noRecordsEmpty)
                      : arena::fillIn(webMessages().noRecordsAt, {lineAndColumn(text, recording.textAt)});
        return;
    }
    if (recording.textAt != std::string_view::npos)
        warning = arena::fillIn(webMessages().replayEndsEarly,
                                {lineAndColumn(text, recording.textAt),
                                 std::to_string(recording.frames.size()),
                                 recording.frames.size() == 1 ? webMessages().frame : webMessages().frames});
}

} // namespace arena::web
