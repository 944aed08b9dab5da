#pragma once
// Position files (the server's recordings, the Qt viewer's playback input)
// decoded into frames. The file is white-space separated numbers, 25 per
// record: 1 frame number, 2 id, 3 x, 4 y, 5 heading, 6 = 192 - red,
// 7 = 192 - green, 8 and 9 wheel speeds, 10 and 11 motor powers, 12 and 13
// encoders, 14 LED, 15 tick, 16 and 17 servos, 18 to 25 the eight sensors.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "snapshotcutter.h"

namespace arena::web {

// One frame: its number (value 1) and its robots, each given in the viewer
// stream's field order (see StreamRecord) so that live and replayed robots
// are drawn alike: colour (trunc(192 - value 6), trunc(192 - value 7), 255).
struct RecordingFrame {
    float frame = 0; // value 1
    float tick = 0;  // value 15 of the frame's first record
    Snapshot robots;
};

struct Recording {
    std::vector<RecordingFrame> frames;
    // Where the reading stopped at text that is not a number (an offset into
    // the file), or npos when it went on to the end of the file.
    size_t textAt = std::string_view::npos;
};

// Files with more records than this are refused.
constexpr size_t maxRecordingRecords = 2'000'000;

// One number as the Qt viewer's playback reads it (scanPositionNumber: decimal
// or exponent form only; hexadecimal, "inf" and "nan" are text), rounded to a
// 32-bit float. Advances `at` past it; false (and `at` unchanged) when no
// number starts there.
bool readNumber(std::string_view text, size_t& at, float& value);

// Decodes a whole file. Records are read 25 numbers at a time until the end
// of the file or text that is not a number; a last record cut short keeps the
// values of the record before it for its missing numbers, as the playback
// does. A record starts a new frame when its frame number differs from the
// previous record's. False with `error` set when the file holds too many
// records. This is the rule of the designed position-file playback, which
// the page's own decoder (web/page/arenaweb.js) follows too.
bool decodeRecording(std::string_view text, Recording& recording, std::string& error);

// "line L, column C" of an offset into a text, both counted from 1.
std::string lineAndColumn(std::string_view text, size_t at);

// The one line a recording is refused with (no frames: "holds no position
// records ..."), or a warning about the text where the reading stopped;
// both empty for a file read to its end. `refusal` is empty when the
// recording has frames.
void judgeRecording(std::string_view text, const Recording& recording, std::string& refusal,
                    std::string& warning);

// The stream-order record of a file record (values 1 to 25 of the file).
StreamRecord streamRecordFromFile(const std::array<float, 25>& file);

} // namespace arena::web
