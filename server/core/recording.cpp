/*
 * Turns the alive robots of a table into lines of numbers appended to the caller's text. The first
 * number is added bare and the two helpers put a space before each later one, so a line has no
 * space at either end. The order of the calls is the file format.
 */
#include "recording.h"

#include <cstdio>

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
    size_t count = 0;
    robots.forEach([&](int id, const robotProperties& robot) {
        if (!robot.alive) return;
        ++count;
        text += std::to_string(frame);
        whole(text, id);
        real(text, robot.positionX);
        real(text, robot.positionY);
        real(text, robot.rotation);
        // The playback's colour rule: red is 192 minus field 6, green 192 minus field 7.
        whole(text, 192LL - robot.colorR);
        // The long long constant keeps the subtraction from overflowing for any int colour; 255
        // gives -63.
        whole(text, 192LL - robot.colorG);
        real(text, robot.leftSpeed);
        real(text, robot.rightSpeed);
        whole(text, robot.leftMotorPower);
        whole(text, robot.rightMotorPower);
        real(text, robot.leftEncoder);
        real(text, robot.rightEncoder);
        whole(text, robot.led ? 1 : 0);
        whole(text, tick);
        whole(text, robot.leftServo);
        whole(text, robot.rightServo);
        for (int sensor : robot.sensors)
            whole(text, sensor);
        text += '\n';
    });
    return count;
}

} // namespace arena
