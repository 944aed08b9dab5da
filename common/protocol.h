#pragma once
// The numbers the server and its peers agree on: the robot protocol's step
// bound, the parking spot of an eliminated robot, and the field counts of the
// two robot records (recordfields.h lists their fields). python/arena mirrors
// them; tests/common/test_record_tables.py compares the two.

namespace arena::protocol {

// Fields of a stream record: a "getState" reply and a viewer-stream record.
inline constexpr int streamFieldCount = 25;
// Numbers of a position-file record (a recording).
inline constexpr int positionFieldCount = 25;
// X and Y of an eliminated robot, length units.
inline constexpr float parkingSpot = 1000000.0f;
// The most ticks one "step" waits for; larger counts are cut to it.
inline constexpr int maxStepTicks = 1000000;

} // namespace arena::protocol
