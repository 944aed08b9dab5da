#pragma once
// The text of a recording: one line per alive robot per tick, in the
// position-file format that the viewer plays back (25 numbers separated by
// spaces). Fields (common/recordfields.h): frame, id, x, y, heading, 192 - red,
// 192 - green, left and right wheel speed, left and right motor power, left and
// right encoder, LED, tick, left and right servo, the eight sensors. Reals are
// written with nine significant digits, enough for every float to read back as
// the same float.

#include <cstdint>
#include <string>

#include "robottable.h"

namespace arena {

// Appends the lines of one frame (the alive robots in ascending id) and
// returns how many robots it holds; a table without alive robots adds nothing.
size_t appendRecordingFrame(std::string& text, RobotTable& robots, int64_t frame, int64_t tick);

} // namespace arena
