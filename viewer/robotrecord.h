#pragma once
// The viewer's robot record and the cutting of the viewer stream into records.
// Stream format: 25 fields, each followed by ";", the record closed by "$".
// Pure text handling: nothing here draws or touches the window system.

#include <array>
#include <cstdint>
#include <queue>
#include <string>
#include <string_view>

#include "viewerstream.h"

namespace arena::view {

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
float textToFloat(std::string_view text);

// parseViewerFields under the "C" number rules (the application object sets the
// user's locale): each ";"-terminated field of a record into the next element
// of values, from the first; an empty field stores 0, characters after the last
// ";" are dropped, fields after the 25th are ignored, and elements without a
// field keep their value.
void parseFields(std::string_view recordText, StreamRecord& values);

// Fills robot from the 25 stream fields (truncating the integer ones) and sets
// drawRadius to 1; name and rs232Queue stay as they are.
void robotFromValues(robotProperties& robot, const StreamRecord& values);

// The cutting state of one stream: received text not yet cut and the numbers
// of the record cut last (kept between records, so a short record keeps the
// later values of the one before it). Records are cut from an offset into the
// pending text; the cut front is dropped only when more text is appended.
class StreamCutter {
  public:
    enum class Cut {
        none,   // no "$" in the pending text: it waits for more
        empty,  // an empty record ("$" right at the front), taken off
        record, // a record taken off and parsed into values()
    };

    // Appends received text. `afterPause`: the text came after a pause in the
    // stream, so the first record that begins in it starts a new snapshot.
    void append(const char* data, size_t size, bool afterPause = false);
    // Takes the next record off the pending text.
    Cut cut();
    // After a cut that gave a record: whether that record began at or after the
    // start of text appended after a pause.
    bool cutAfterPause() const { return cutAfterPause_; }
    // The text of the record cut last, without its "$".
    std::string_view recordText() const { return recordText_; }
    // The text not yet cut.
    std::string_view pending() const { return std::string_view(buffer_).substr(offset_); }
    size_t pendingSize() const { return buffer_.size() - offset_; }
    const StreamRecord& values() const { return values_; }

  private:
    std::string buffer_;
    size_t offset_ = 0;
    // Offset in buffer_ where text after a pause begins; npos when none waits.
    size_t pauseAt_ = std::string::npos;
    bool cutAfterPause_ = false;
    std::string_view recordText_;
    StreamRecord values_{};
};

} // namespace arena::view
