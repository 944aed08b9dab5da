#include "playback.h"

#include <charconv>

#include "numbertext.h"
#include "numericlocale.h"

ReadResult readValues(std::FILE* file, int count, float* values) {
    ClassicNumbers classic;
    for (int i = 0; i < count; ++i) {
        float value = 0;
        int read = std::fscanf(file, "%f", &value);
        if (read == EOF) return ReadResult::endOfFile;
        if (read != 1) return ReadResult::notANumber;
        values[i] = value;
    }
    return ReadResult::complete;
}

robotProperties robotFromPlaybackValues(const RecordValues& v) {
    robotProperties robot;
    robot.drawRadius = 1;
    robot.robotId = truncToInt(v[1]);
    robot.positionX = v[2];
    robot.positionY = v[3];
    robot.rotation = v[4];
    robot.colorR = truncToInt(192.0 - v[5]);
    robot.colorG = truncToInt(192.0 - v[6]);
    robot.colorB = 255;
    return robot;
}

std::string widenedText(float value) {
    char text[40];
    auto result = std::to_chars(text, text + sizeof text, static_cast<double>(value),
                                std::chars_format::general, 15);
    return std::string(text, result.ptr);
}

std::string playbackLogLine(const RecordValues& values) {
    std::string line;
    for (int i = 0; i < 15; ++i) {
        if (i > 0) line += ' ';
        line += widenedText(values[i]);
    }
    return line;
}
