/*
 * Builds the viewer's text in two stages: the alive robots are first copied out of the table into
 * plain records, then the records are formatted. Only the first stage touches the table, so the
 * second can run later on the copies. Fields carry no names, so a reader can tell them apart only
 * by their order.
 */
#include "snapshot.h"

#include <algorithm>
#include <iterator>

#include "numbertext.h"

namespace arena {

namespace {
void field(std::string& text, const std::string& value) {
    text += value;
    text += ';';
}
void intField(std::string& text, int value) {
    field(text, intToString(value));
}
void realField(std::string& text, float value) {
    field(text, floatToString(value));
}
} // namespace

FeedRecord feedRecordOf(int id, const robotProperties& robot) {
    FeedRecord record;
    record.id = id;
    record.colorR = robot.colorR;
    record.colorG = robot.colorG;
    record.colorB = robot.colorB;
    record.positionX = robot.positionX;
    record.positionY = robot.positionY;
    record.rotation = robot.rotation;
    record.leftSpeed = robot.leftSpeed;
    record.rightSpeed = robot.rightSpeed;
    record.leftMotorPower = robot.leftMotorPower;
    record.rightMotorPower = robot.rightMotorPower;
    record.leftEncoder = robot.leftEncoder;
    record.rightEncoder = robot.rightEncoder;
    record.leftServo = robot.leftServo;
    record.rightServo = robot.rightServo;
    std::copy(std::begin(robot.sensors), std::end(robot.sensors), record.sensors);
    record.led = robot.led;
    record.startButton = robot.startButton;
    return record;
}

// The order of these calls is the format: 15 fields from the id to the servos, eight sensors and
// two flags make the 25. Moving one shifts the meaning of those after it.
void appendFeedRecord(std::string& text, const FeedRecord& record) {
    intField(text, record.id);
    intField(text, record.colorR);
    intField(text, record.colorG);
    intField(text, record.colorB);
    realField(text, record.positionX);
    realField(text, record.positionY);
    realField(text, record.rotation);
    realField(text, record.leftSpeed);
    realField(text, record.rightSpeed);
    intField(text, record.leftMotorPower);
    intField(text, record.rightMotorPower);
    // Encoders are floats in the record but go out as integers, unlike the positions and speeds.
    intField(text, truncToInt(record.leftEncoder));
    intField(text, truncToInt(record.rightEncoder));
    intField(text, record.leftServo);
    intField(text, record.rightServo);
    for (int sensor : record.sensors)
        intField(text, sensor);
    intField(text, record.led ? 1 : 0);
    intField(text, record.startButton ? 1 : 0);
    text += '$';
}

void appendRobotRecord(std::string& text, int id, const robotProperties& robot) {
    appendFeedRecord(text, feedRecordOf(id, robot));
}

std::vector<FeedRecord> feedRecords(RobotTable& robots) {
    // This can change the table: absent ids below the size become fresh records. They are not
    // alive, so they add nothing to the result, but they raise the table's size and version.
    robots.fillWalk();
    std::vector<FeedRecord> records;
    robots.forEach([&](int id, const robotProperties& robot) {
        if (robot.alive) records.push_back(feedRecordOf(id, robot));
    });
    return records;
}

std::string feedText(const std::vector<FeedRecord>& records) {
    std::string text;
    // A starting size of 96 characters per record to save reallocations; longer records still fit,
    // as the string grows.
    text.reserve(records.size() * 96);
    for (const FeedRecord& record : records)
        appendFeedRecord(text, record);
    return text;
}

std::string viewerSnapshot(RobotTable& robots) {
    return feedText(feedRecords(robots));
}

} // namespace arena
