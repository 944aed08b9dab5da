#include "playback.h"

#include <cctype>
#include <charconv>
#include <cstdlib>

#include "messages.h"
#include "numbertext.h"
#include "numericlocale.h"
#include "positionnumber.h"
#include "recordfields.h"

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
bool readNumber(std::FILE* file, float& value, bool& endOfFile) {
    FileSource in{file};
    std::string text;
    if (!scanPositionNumber(in, text, endOfFile)) return false;
    ClassicNumbers classic;
    value = positionNumberValue(text);
    return true;
}

} // namespace

ReadResult readValues(std::FILE* file, int count, float* values) {
    for (int i = 0; i < count; ++i) {
        float value = 0;
        bool endOfFile = false;
        if (!readNumber(file, value, endOfFile))
            return endOfFile ? ReadResult::endOfFile : ReadResult::notANumber;
        values[i] = value;
    }
    return ReadResult::complete;
}

arenaview::robotProperties
robotFromPlaybackValues(const std::array<float, arena::protocol::positionFieldCount>& v) {
    namespace f = arena::positionField;
    arenaview::robotProperties robot;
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

bool Playback::open(const std::string& path) {
    std::FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "r");
    if (!file) {
        errorLine(path.empty() ? std::string("Nelze otevřít soubor: není vybrán")
                               : "Nelze otevřít soubor " + path);
        return false;
    }
    file_.reset(file);
    path_ = path;
    unreadable_ = false;
    return true;
}

void Playback::end() {
    file_.reset();
    host_.playbackEnded();
}

void Playback::tick() {
    // A tick that falls due while one runs (inside its event processing) is
    // skipped: nested ticks could pile up without bound on a long frame.
    if (running_) return;
    running_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{running_};

    const Scene& scene = host_.drawingScene();
    if (!host_.memoryOn() && tickCount % 5 == 0) clearScene(host_.drawingCanvas(), scene);
    for (;;) {
        host_.processEvents();
        if (!file_ || std::feof(file_.get()) || unreadable_ || host_.windowClosing()) {
            end();
            return;
        }
        previousFrame = values[arena::positionField::frame];
        if (readValues(file_.get(), arena::protocol::positionFieldCount, values.data()) ==
            ReadResult::notANumber) {
            errorLine("Soubor obsahuje jiný text než čísla: " + path_);
            unreadable_ = true;
        }
        arenaview::robotProperties robot = robotFromPlaybackValues(values);
        host_.logLine(playbackLogLine(values));
        drawRobotRecord(robot, host_.drawingCanvas(), scene.view);
        if (scene.showIds) drawRobotId(robot, host_.drawingCanvas(), scene.view);
        if (static_cast<double>(values[arena::positionField::frame]) ==
            static_cast<double>(previousFrame) + 1.0)
            break;
    }
    tickCount = static_cast<int32_t>(static_cast<uint32_t>(tickCount) + 1u);
}
