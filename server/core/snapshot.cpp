/*
 * Turns the robot table into the text that viewers receive. feedRecords copies the alive robots
 * out of the table, feedText writes those copies as text, and viewerSnapshot does both in one
 * call. The text step reads only the copies, so a caller may let go of the table between the two.
 * Both ways of writing a single robot end in appendFeedRecord, which fixes the format.
 */
#include "snapshot.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "numbertext.h"
#include "recordfields.h"

namespace arena {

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

void appendFeedRecord(std::string& text, const FeedRecord& record) {
    // Every int and every float is exact as a double; the table's kind says how
    // each field is written.
    namespace f = streamField;
    // The array starts uninitialised, so each index below streamFieldCount needs an assignment
    // here before the loop reads it. The text follows index order, not the order of these
    // assignments.
    std::array<double, protocol::streamFieldCount> v;
    v[f::id] = record.id;
    v[f::red] = record.colorR;
    v[f::green] = record.colorG;
    v[f::blue] = record.colorB;
    v[f::x] = record.positionX;
    v[f::y] = record.positionY;
    v[f::heading] = record.rotation;
    v[f::leftSpeed] = record.leftSpeed;
    v[f::rightSpeed] = record.rightSpeed;
    v[f::leftPower] = record.leftMotorPower;
    v[f::rightPower] = record.rightMotorPower;
    v[f::leftEncoder] = record.leftEncoder;
    v[f::rightEncoder] = record.rightEncoder;
    v[f::leftServo] = record.leftServo;
    v[f::rightServo] = record.rightServo;
    // Relies on the eight sensor fields having consecutive indices from sensor1.
    for (int i = 0; i < 8; ++i)
        v[f::sensor1 + i] = record.sensors[i];
    v[f::led] = record.led ? 1 : 0;
    v[f::startButton] = record.startButton ? 1 : 0;
    for (int i = 0; i < protocol::streamFieldCount; ++i) {
        text += streamFields[i].kind == FieldKind::whole ? intToString(truncToInt(v[i]))
                                                         : floatToString(static_cast<float>(v[i]));
        text += ';';
    }
    text += '$';
}

void appendRobotRecord(std::string& text, int id, const robotProperties& robot) {
    appendFeedRecord(text, feedRecordOf(id, robot));
}

std::vector<FeedRecord> feedRecords(RobotTable& robots) {
    // This may add records, which is why the table is not const. With records 0 and 2 only, record
    // 1 is created; being fresh it is not alive, so it stays out of the result.
    robots.fillWalk();
    std::vector<FeedRecord> records;
    robots.forEach([&](int id, const robotProperties& robot) {
        if (robot.alive) records.push_back(feedRecordOf(id, robot));
    });
    return records;
}

std::string feedText(const std::vector<FeedRecord>& records) {
    std::string text;
    // Room for 96 characters per record, 960 for ten robots; longer text just makes the string
    // grow.
    text.reserve(records.size() * 96);
    for (const FeedRecord& record : records)
        appendFeedRecord(text, record);
    return text;
}

std::string viewerSnapshot(RobotTable& robots) {
    return feedText(feedRecords(robots));
}

} // namespace arena
