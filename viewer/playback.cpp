/*
 * Plays a recorded position file onto the window's canvas, frame by frame. The whole text is
 * loaded by open(), and each timer tick then pulls numbers from it, turns a record into a log line
 * and a drawn robot, and repeats until the frame counter has moved on by one. Canvas, scene and
 * log are reached through the PlaybackHost, whose processEvents may call back into this object in
 * the middle of a tick.
 */
#include "playback.h"

#include <cctype>
#include <charconv>
#include <cstdlib>

#include "failurelines.h"
#include "numbertext.h"
#include "numericlocale.h"
#include "positionnumber.h"
#include "recordfields.h"
#include "textfile.h"
#include "viewermessages.h"

namespace arena::view {

namespace {

// The file as a character source for scanPositionNumber.
struct FileSource {
    std::FILE* file;
    int peek() {
        int c = std::getc(file);
        if (c != EOF) std::ungetc(c, file);
        return c;
    }
    void skip() { std::getc(file); }
};

// One number in the decimal form; false when the text there is none.
template <class Source> bool readNumber(Source& in, float& value, bool& endOfFile) {
    std::string text;
    if (!scanPositionNumber(in, text, endOfFile)) return false;
    ClassicNumbers classic;
    value = positionNumberValue(text);
    return true;
}

// Stops at the first failure, so with three numbers left a read of 25 replaces values[0] to
// values[2] and leaves the other 22 as they were.
template <class Source> ReadResult readSourceValues(Source& in, int count, float* values) {
    for (int i = 0; i < count; ++i) {
        float value = 0;
        bool endOfFile = false;
        if (!readNumber(in, value, endOfFile))
            return endOfFile ? ReadResult::endOfFile : ReadResult::notANumber;
        values[i] = value;
    }
    return ReadResult::complete;
}

} // namespace

ReadResult readValues(std::FILE* file, int count, float* values) {
    FileSource in{file};
    return readSourceValues(in, count, values);
}

// The shades are subtracted in double and truncated afterwards: 0.5 gives 191.5 and so 191. A
// shade above 192 gives a negative colour, such as 200 giving -8.
robotProperties
robotFromPlaybackValues(const std::array<float, arena::protocol::positionFieldCount>& v) {
    namespace f = arena::positionField;
    robotProperties robot;
    robot.drawRadius = 1;
    robot.robotId = truncToInt(v[f::id]);
    robot.positionX = v[f::x];
    robot.positionY = v[f::y];
    robot.rotation = v[f::heading];
    robot.colorR = truncToInt(192.0 - v[f::redShade]);
    robot.colorG = truncToInt(192.0 - v[f::greenShade]);
    robot.colorB = 255;
    return robot;
}

std::string widenedText(float value) {
    char text[40];
    auto result = std::to_chars(text, text + sizeof text, static_cast<double>(value),
                                std::chars_format::general, 15);
    return std::string(text, result.ptr);
}

std::string playbackLogLine(const std::array<float, arena::protocol::positionFieldCount>& values) {
    std::string line;
    for (int i = 0; i < 15; ++i) {
        if (i > 0) line += ' ';
        line += widenedText(values[i]);
    }
    return line;
}

int Playback::TextSource::peek() {
    if (at >= text.size()) {
        ended = true;
        return EOF;
    }
    // The cast keeps bytes above 127 positive; as a negative char, 0xFF would look like EOF.
    return static_cast<unsigned char>(text[at]);
}

bool Playback::open(const std::string& path) {
    if (path.empty()) {
        errorLine(std::string(viewerMessages().noFileChosen));
        host_.playbackProblem("No playback file chosen");
        return false;
    }
    arena::TextFile read = arena::readTextFile(path, arena::maxRecordingBytes);
    if (!read.ok()) {
        // A file that does not open keeps the designed line; one refused for
        // what it is says why.
        std::FILE* probe = std::fopen(path.c_str(), "r");
        if (probe) std::fclose(probe);
        errorLine(probe ? arena::fillIn(viewerMessages().refused, {path, read.error})
                        : arena::fillIn(viewerMessages().cannotOpen, {path}));
        host_.playbackProblem("Cannot play " + path + ": " + read.error);
        return false;
    }
    // Reached only on success: a refused file leaves the one being played, the place in it and the
    // flags untouched.
    file_ = TextSource{std::move(read.text)};
    open_ = true;
    framed_ = false;
    path_ = path;
    unreadable_ = false;
    return true;
}

void Playback::end() {
    if (open_ && !framed_)
        host_.playbackProblem(unreadable_ ? "Cannot play " + path_ + ": it is not a position file"
                                          : "Cannot play " + path_ + ": it holds no record");
    open_ = false;
    file_ = TextSource{};
    host_.playbackEnded();
}

void Playback::tick() {
    // A tick that falls due while one runs (inside its event processing) is
    // skipped: nested ticks could pile up without bound on a long frame.
    if (running_) return;
    running_ = true;
    // Clears the flag on each way out, the early return included; left set, it would make every
    // later tick return at once.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{running_};

    const Scene& scene = host_.drawingScene();
    if (!host_.memoryOn() && tickCount % 5 == 0) clearScene(host_.drawingCanvas(), scene);
    for (;;) {
        // Events run first because a handler may close the window or open another file, and the
        // test below must see that.
        host_.processEvents();
        if (!open_ || file_.ended || unreadable_ || host_.windowClosing()) {
            end();
            return;
        }
        previousFrame = values[arena::positionField::frame];
        ReadResult read =
            readSourceValues(file_, arena::protocol::positionFieldCount, values.data());
        if (read == ReadResult::complete) framed_ = true;
        if (read == ReadResult::notANumber) {
            errorLine(arena::fillIn(viewerMessages().notNumbers, {path_}));
            unreadable_ = true;
        }
        robotProperties robot = robotFromPlaybackValues(values);
        host_.logLine(playbackLogLine(values));
        drawSceneRobot(robot, host_.drawingCanvas(), scene);
        // From frame 7 the tick goes on until a record of frame 8 has been drawn; a repeated
        // number or a jump to 9 keeps it reading. The sum is in double because 16777216 + 1 in
        // float is 16777216 again, so a repeated counter would pass as a step.
        if (static_cast<double>(values[arena::positionField::frame]) ==
            static_cast<double>(previousFrame) + 1.0)
            break;
    }
    tickCount = static_cast<int32_t>(static_cast<uint32_t>(tickCount) + 1u);
}

} // namespace arena::view
