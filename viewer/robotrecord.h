#pragma once
// The viewer's robot record and the cutting of the viewer stream into records.
// Stream format: 25 fields, each followed by ";", the record closed by "$".

#include <array>
#include <cstdint>
#include <queue>
#include <string>

#include "canvas.h"

constexpr int recordValueCount = 25;
using RecordValues = std::array<float, recordValueCount>;

// One robot as the viewer sees it; only the drawing fields are used.
struct robotProperties {
    int32_t drawRadius = 1; // radius of the drawn disc, world units
    int32_t robotId = 0;
    std::string name;
    int32_t colorR = 0, colorG = 0, colorB = 0; // drawn through their low 8 bits
    float positionX = 0, positionY = 0;         // world units
    float rotation = 0;                         // heading, radians
    int32_t leftMotorPower = 0, rightMotorPower = 0;
    int32_t leftSpeed = 0, rightSpeed = 0;
    bool led = false, startButton = false;
    int32_t leftEncoder = 0, rightEncoder = 0;
    int32_t leftServo = 0, rightServo = 0;
    std::array<int32_t, 8> sensors{};
    std::queue<char> rs232Queue;
};

// Cuts text at the first `separator`: returns what precedes it and leaves what
// follows it in text. Without a separator returns "" and leaves text alone.
std::string splitAtFirst(std::string& text, char separator);

// strtod's rules with the full stop as decimal point, rounded to float; text
// that does not begin with a number gives 0.
float textToFloat(const std::string& text);

// Stores each ";"-terminated field of a record into the next element of values,
// from the first; an empty field stores 0, characters after the last ";" are
// dropped, fields after the 25th are ignored, and elements without a field keep
// their value.
void parseFields(const std::string& recordText, RecordValues& values);

// Fills robot from the 25 stream fields (truncating the integer ones) and sets
// drawRadius to 1; name and rs232Queue stay as they are.
void robotFromValues(robotProperties& robot, const RecordValues& values);

// drawRobot with the robot's pose, the low 8 bits of its colour and its radius.
void drawRobotRecord(const robotProperties& robot, Canvas& canvas);

// The cutting state of a stream: received text not yet cut, the numbers of
// the record cut last (kept between records), and the records drawn since
// the last receive.
struct StreamCutter {
    std::string receiveBuffer;
    std::string recordText;
    RecordValues recordValues{};
    int32_t drawnCount = 0;
};

// One cut: takes the first record off the buffer and, unless it is empty or
// `stop` is set, parses and draws it, clearing the canvas first before the
// first record after a receive and every 100th (unless `memoryOn`). True when
// a record was drawn.
bool cutAndDraw(StreamCutter& cutter, bool memoryOn, bool stop, Canvas& canvas);
