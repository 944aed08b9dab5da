/*
 * Cuts the received stream into records at each "$" and turns their fields into numbers and
 * robots. Text goes in through append, and cut is then called until it returns none. Cut records
 * stay in the buffer until the next append.
 */
#include "robotrecord.h"

#include "numbertext.h"
#include "numericlocale.h"

// An empty result is ambiguous: ";x" also gives "", but leaves "x" in text.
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

void parseFields(std::string_view recordText, RecordValues& values) {
    ClassicNumbers classic;
    parseViewerFields(recordText, values);
}

void robotFromValues(arenaview::robotProperties& robot, const RecordValues& v) {
    // Takes the field number counted from 1, unlike the direct v[] uses: whole(8) reads v[7].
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

void StreamCutter::append(const char* data, size_t size, bool afterPause) {
    // The cut front goes only now, once per receive, not after every record.
    if (offset_ > 0) {
        buffer_.erase(0, offset_);
        // The mark moves with the text: with 30 characters dropped, 50 becomes 20 and 10 becomes
        // 0.
        if (pauseAt_ != std::string::npos) pauseAt_ = pauseAt_ > offset_ ? pauseAt_ - offset_ : 0;
        offset_ = 0;
    }
    // This view points into buffer_, which the append may reallocate.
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
    if (recordText_.empty()) return Cut::empty;
    // With "1;2" pending and "3;$" arriving after a pause, the mark is 3. That record starts at 0
    // and does not count; the next starts at 6 and does.
    cutAfterPause_ = pauseAt_ != std::string::npos && start >= pauseAt_;
    if (cutAfterPause_) pauseAt_ = std::string::npos;
    parseFields(recordText_, values_);
    return Cut::record;
}
