#include "robotrecord.h"

#include "drawing.h"
#include "numbertext.h"
#include "numericlocale.h"

std::string splitAtFirst(std::string& text, char separator) {
    size_t at = text.find(separator);
    if (at == std::string::npos) return {};
    std::string head = text.substr(0, at);
    text.erase(0, at + 1);
    return head;
}

float textToFloat(const std::string& text) {
    ClassicNumbers classic;
    return narrowToFloat(stringToDouble(text));
}

void parseFields(const std::string& recordText, RecordValues& values) {
    size_t next = 0;
    size_t fieldStart = 0;
    for (size_t at = recordText.find(';'); at != std::string::npos && next < values.size();
         at = recordText.find(';', fieldStart)) {
        values[next++] = textToFloat(recordText.substr(fieldStart, at - fieldStart));
        fieldStart = at + 1;
    }
}

void robotFromValues(robotProperties& robot, const RecordValues& v) {
    auto whole = [&](int field) { return truncToInt(v[field - 1]); };
    robot.drawRadius = 1;
    robot.robotId = whole(1);
    robot.colorR = whole(2);
    robot.colorG = whole(3);
    robot.colorB = whole(4);
    robot.positionX = v[4];
    robot.positionY = v[5];
    robot.rotation = v[6];
    robot.leftSpeed = whole(8);
    robot.rightSpeed = whole(9);
    robot.leftMotorPower = whole(10);
    robot.rightMotorPower = whole(11);
    robot.leftEncoder = whole(12);
    robot.rightEncoder = whole(13);
    robot.leftServo = whole(14);
    robot.rightServo = whole(15);
    for (int i = 0; i < 8; ++i)
        robot.sensors[i] = whole(16 + i);
    robot.led = v[23] != 0;
    robot.startButton = v[24] != 0;
}

void drawRobotRecord(const robotProperties& robot, Canvas& canvas) {
    auto low8 = [](int32_t component) { return static_cast<uint8_t>(component & 0xFF); };
    drawRobot(robot.positionX, robot.positionY, robot.rotation, low8(robot.colorR),
              low8(robot.colorG), low8(robot.colorB), canvas, static_cast<float>(robot.drawRadius));
}

bool cutAndDraw(StreamCutter& cutter, bool memoryOn, bool stop, Canvas& canvas) {
    cutter.recordText = splitAtFirst(cutter.receiveBuffer, '$');
    if (cutter.recordText.empty() || stop) return false;
    parseFields(cutter.recordText, cutter.recordValues);
    robotProperties robot;
    robotFromValues(robot, cutter.recordValues);
    if (!memoryOn && cutter.drawnCount % 100 == 0) clearDrawing(canvas);
    ++cutter.drawnCount;
    drawRobotRecord(robot, canvas);
    return true;
}
