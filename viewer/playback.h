#pragma once
// Position files for playback: whitespace-separated numbers, 25 per record.
// Value 1 is the frame counter, 2 the robot id, 3 and 4 the position, 5 the
// heading, 6 and 7 the red and green shading; 8 to 25 are not interpreted.

#include <cstdio>
#include <string>

#include "robotrecord.h"

enum class ReadResult { complete, endOfFile, notANumber };

// Reads up to `count` numbers into values[0..count-1] with scanf's "%f" rules.
// At the end of the file, or at text that is not a number, the remaining
// elements keep their values.
ReadResult readValues(std::FILE* file, int count, float* values);

// The record for a playback line: colour (192 - value 6, 192 - value 7, 255),
// radius 1; other fields stay at their defaults.
robotProperties robotFromPlaybackValues(const RecordValues& values);

// A float widened to double with up to 15 significant digits: 0.1 gives
// 0.100000001490116.
std::string widenedText(float value);

// Values 1 to 15 of a record, each as widenedText, separated by single spaces.
std::string playbackLogLine(const RecordValues& values);
