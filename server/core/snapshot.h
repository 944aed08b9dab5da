#pragma once
// The text of a viewer snapshot: the records of all alive robots, each record
// 25 fields (common/recordfields.h) each followed by ";", then "$".

#include <string>
#include <vector>

#include "robottable.h"

namespace arena {

// The fields of one robot as its record carries them, copied out of the table
// so that the text can be written without holding the table.
struct FeedRecord {
    int id = 0;
    int colorR = 0, colorG = 0, colorB = 0;
    float positionX = 0, positionY = 0, rotation = 0;
    float leftSpeed = 0, rightSpeed = 0;
    int leftMotorPower = 0, rightMotorPower = 0;
    float leftEncoder = 0, rightEncoder = 0;
    int leftServo = 0, rightServo = 0;
    int sensors[8] = {};
    bool led = false, startButton = false;
};

FeedRecord feedRecordOf(int id, const robotProperties& robot);
// Appends one record: 25 fields, each followed by ";", then "$".
void appendFeedRecord(std::string& text, const FeedRecord& record);
// Appends the record of robot `id` to `text`.
void appendRobotRecord(std::string& text, int id, const robotProperties& robot);
// The alive robots in ascending id, reached by a walk by id.
std::vector<FeedRecord> feedRecords(RobotTable& robots);
// The text of a snapshot of these records.
std::string feedText(const std::vector<FeedRecord>& records);

// The snapshot of the table: the records of all alive robots in ascending id,
// reached by a walk by id.
std::string viewerSnapshot(RobotTable& robots);

} // namespace arena
