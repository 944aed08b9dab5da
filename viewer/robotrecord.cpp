/*
 * Cuts the received viewer stream into records and turns each into 25 numbers and then a robot.
 * Text goes in through append(), and cut() takes one record off per call until it returns none,
 * when an unfinished record waits for more text. recordText() is a view into the buffer, so it has
 * to be used before the next append().
 */
#include "robotrecord.h"

#include "numbertext.h"
#include "numericlocale.h"
#include "recordfields.h"

namespace arena::view {

// "a;b;c" gives "a" and leaves "b;c". An empty result can also mean an empty first part; text has
// then lost its separator.
std::string splitAtFirst(std::string& text, char separator) {
    size_t at = text.find(separator);
    if (at == std::string::npos) return {};
    std::string head = text.substr(0, at);
    text.erase(0, at + 1);
    return head;
}

float textToFloat(std::string_view text) {
    ClassicNumbers classic;
    return narrowToFloat(stringToDouble(std::string(text)));
}

void parseFields(std::string_view recordText, StreamRecord& values) {
    ClassicNumbers classic;
    parseViewerFields(recordText, values);
}

void robotFromValues(robotProperties& robot, const StreamRecord& v) {
    namespace f = arena::streamField;
    auto whole = [&](int field) { return truncToInt(v[field]); };
    robot.drawRadius = 1;
    robot.robotId = whole(f::id);
    robot.colorR = whole(f::red);
    robot.colorG = whole(f::green);
    robot.colorB = whole(f::blue);
    robot.positionX = v[f::x];
    robot.positionY = v[f::y];
    robot.rotation = v[f::heading];
    robot.leftSpeed = whole(f::leftSpeed);
    robot.rightSpeed = whole(f::rightSpeed);
    robot.leftMotorPower = whole(f::leftPower);
    robot.rightMotorPower = whole(f::rightPower);
    robot.leftEncoder = whole(f::leftEncoder);
    robot.rightEncoder = whole(f::rightEncoder);
    robot.leftServo = whole(f::leftServo);
    robot.rightServo = whole(f::rightServo);
    for (int i = 0; i < 8; ++i)
        robot.sensors[i] = whole(f::sensor1 + i);
    // Compared before any truncation, so 0.5 counts as on.
    robot.led = v[f::led] != 0;
    robot.startButton = v[f::startButton] != 0;
}

void StreamCutter::append(const char* data, size_t size, bool afterPause) {
    // The cut front goes only now, once per receive, not after every record.
    if (offset_ > 0) {
        buffer_.erase(0, offset_);
        // With 20 characters cut off, a mark at 30 moves to 10, and one at 12, inside the removed
        // text, moves to 0.
        if (pauseAt_ != std::string::npos) pauseAt_ = pauseAt_ > offset_ ? pauseAt_ - offset_ : 0;
        offset_ = 0;
    }
    recordText_ = {};
    if (afterPause && pauseAt_ == std::string::npos) pauseAt_ = buffer_.size();
    buffer_.append(data, size);
}

StreamCutter::Cut StreamCutter::cut() {
    size_t at = buffer_.find('$', offset_);
    if (at == std::string::npos) {
        recordText_ = {};
        return Cut::none;
    }
    size_t start = offset_;
    recordText_ = std::string_view(buffer_).substr(start, at - start);
    offset_ = at + 1;
    // Returns before the pause mark is looked at, so an empty record does not use it up; it stays
    // for a later record.
    if (recordText_.empty()) return Cut::empty;
    cutAfterPause_ = pauseAt_ != std::string::npos && start >= pauseAt_;
    if (cutAfterPause_) pauseAt_ = std::string::npos;
    parseFields(recordText_, values_);
    return Cut::record;
}

} // namespace arena::view
