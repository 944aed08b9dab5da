#include "recording.h"

#include <array>
#include <cstdio>

#include "recordfields.h"

namespace arena {

namespace {
void real(std::string& text, float value) {
    char field[32];
    std::snprintf(field, sizeof field, " %.9g", static_cast<double>(value));
    text += field;
}
void whole(std::string& text, long long value) {
    // Room for the longest value: a space, a sign, 19 digits and the NUL make 22 bytes.
    char field[32];
    std::snprintf(field, sizeof field, " %lld", value);
    text += field;
}
} // namespace

size_t appendRecordingFrame(std::string& text, RobotTable& robots, int64_t frame, int64_t tick) {
    namespace f = positionField;
    size_t count = 0;
    // Every int and float is exact as a double, and so are tick numbers below
    // 2^53; the table's kind says how each field is written.
    std::array<double, protocol::positionFieldCount> v;
    robots.forEach([&](int id, const robotProperties& robot) {
        if (!robot.alive) return;
        ++count;
        v[f::id] = id;
        v[f::x] = robot.positionX;
        v[f::y] = robot.positionY;
        v[f::heading] = robot.rotation;
        // The playback's colour rule: red is 192 minus field 6, green 192 minus field 7.
        v[f::redShade] = 192.0 - robot.colorR;
        v[f::greenShade] = 192.0 - robot.colorG;
        v[f::leftSpeed] = robot.leftSpeed;
        v[f::rightSpeed] = robot.rightSpeed;
        v[f::leftPower] = robot.leftMotorPower;
        v[f::rightPower] = robot.rightMotorPower;
        v[f::leftEncoder] = robot.leftEncoder;
        v[f::rightEncoder] = robot.rightEncoder;
        v[f::led] = robot.led ? 1 : 0;
        v[f::tick] = static_cast<double>(tick);
        v[f::leftServo] = robot.leftServo;
        v[f::rightServo] = robot.rightServo;
        for (int i = 0; i < 8; ++i)
            v[f::sensor1 + i] = robot.sensors[i];
        // The frame number leads the line without a space before it.
        text += std::to_string(frame);
        for (int i = f::frame + 1; i < protocol::positionFieldCount; ++i) {
            if (positionFields[i].kind == FieldKind::whole)
                whole(text, static_cast<long long>(v[i]));
            else
                real(text, static_cast<float>(v[i]));
        }
        text += '\n';
    });
    return count;
}

} // namespace arena
