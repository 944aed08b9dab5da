#include "playback.h"

#include <cctype>
#include <charconv>
#include <cstdlib>

#include "messages.h"
#include "numbertext.h"
#include "numericlocale.h"

namespace {

bool isDigit(int c) {
    return c >= '0' && c <= '9';
}

// One number in the decimal form; false when the text there is none.
bool readNumber(std::FILE* file, float& value, bool& endOfFile) {
    int c;
    do
        c = std::getc(file);
    while (c != EOF && std::isspace(static_cast<unsigned char>(c)));
    endOfFile = c == EOF;
    if (endOfFile) return false;
    std::string text;
    auto take = [&] {
        text += static_cast<char>(c);
        c = std::getc(file);
    };
    if (c == '+' || c == '-') take();
    int digits = 0;
    while (isDigit(c)) {
        take();
        ++digits;
    }
    if (c == '.') {
        take();
        while (isDigit(c)) {
            take();
            ++digits;
        }
    }
    if (digits == 0) {
        if (c != EOF) std::ungetc(c, file);
        return false;
    }
    if (c == 'e' || c == 'E') {
        // The exponent counts only with digits; its letter and sign are taken
        // either way, as formatted input takes them.
        std::string mantissa = text;
        take();
        if (c == '+' || c == '-') take();
        if (isDigit(c)) {
            while (isDigit(c))
                take();
        } else {
            text = mantissa;
        }
    }
    if (c != EOF) std::ungetc(c, file);
    ClassicNumbers classic;
    value = std::strtof(text.c_str(), nullptr);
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

arenaview::robotProperties robotFromPlaybackValues(const RecordValues& v) {
    arenaview::robotProperties robot;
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
        previousFrame = values[0];
        if (readValues(file_.get(), recordValueCount, values.data()) == ReadResult::notANumber) {
            errorLine("Soubor obsahuje jiný text než čísla: " + path_);
            unreadable_ = true;
        }
        arenaview::robotProperties robot = robotFromPlaybackValues(values);
        host_.logLine(playbackLogLine(values));
        drawRobotRecord(robot, host_.drawingCanvas(), scene.view);
        if (scene.showIds) drawRobotId(robot, host_.drawingCanvas(), scene.view);
        if (static_cast<double>(values[0]) == static_cast<double>(previousFrame) + 1.0) break;
    }
    tickCount = static_cast<int32_t>(static_cast<uint32_t>(tickCount) + 1u);
}
