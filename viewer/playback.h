#pragma once
// Position files for playback: whitespace-separated numbers, 25 per record.
// Value 1 is the frame counter, 2 the robot id, 3 and 4 the position, 5 the
// heading, 6 and 7 the red and green shading; 8 to 25 are not interpreted.
// Numbers are read as 32-bit floats, so frame counters beyond 16,777,216
// cannot all be told apart.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "canvas.h"
#include "drawing.h"
#include "robotrecord.h"

namespace arena::view {

enum class ReadResult { complete, endOfFile, notANumber };

// Reads up to `count` numbers into values[0..count-1] as formatted input of a
// float does: white space skipped, an optional sign, decimal digits with "."
// as the decimal point and an optional exponent, rounded to float. Only this
// decimal form is a number ("0x10" reads as 0 followed by text, "inf" and
// "nan" are text). At the end of the file, or at text that is not a number,
// the remaining elements keep their values.
ReadResult readValues(std::FILE* file, int count, float* values);

// The record for a playback line: colour (192 - value 6, 192 - value 7, 255),
// radius 1; other fields stay at their defaults.
robotProperties
robotFromPlaybackValues(const std::array<float, arena::protocol::positionFieldCount>& values);

// A float widened to double with up to 15 significant digits: 0.1 gives
// 0.100000001490116.
std::string widenedText(float value);

// Values 1 to 15 of a record, each as widenedText, separated by single spaces.
std::string playbackLogLine(const std::array<float, arena::protocol::positionFieldCount>& values);

// What a playback needs from the window that runs it.
class PlaybackHost {
  public:
    virtual Canvas& drawingCanvas() = 0;
    virtual const Scene& drawingScene() const = 0;
    virtual bool memoryOn() const = 0;      // "Memory on" ticked: never clear
    virtual bool windowClosing() const = 0; // the window has begun to close
    virtual void processEvents() = 0;       // lets the window handle what is pending
    virtual void logLine(const std::string& line) = 0;
    virtual void playbackEnded() = 0; // the timer is to stop
    // A file was refused, or held no record: one line for the window to show.
    virtual void playbackProblem(const std::string& text) = 0;

  protected:
    ~PlaybackHost() = default;
};

// One playback file and the frame-by-frame stepping through it. The values,
// the previous frame counter and the tick count live as long as the window and
// are not reset when another file is opened.
class Playback {
  public:
    explicit Playback(PlaybackHost& host) : host_(host) {}

    // Reads the file (a regular text file of at most arena::maxRecordingBytes)
    // to play it from its start, closing one still open; an error line, the
    // host told, and false when it cannot be opened or is refused.
    bool open(const std::string& path);
    // One tick: wipes every fifth tick unless "Memory on", then reads, logs and
    // draws records until the frame counter has moved on by exactly one. Ends
    // the playback at the end of the file, at text that is not a number and
    // when the window closes. A tick that falls due while one runs is skipped.
    void tick();
    bool isOpen() const { return open_; }

    std::array<float, arena::protocol::positionFieldCount> values{}; // the 25 numbers read last
    float previousFrame = 0; // frame counter of the record before the newest
    int32_t tickCount = 0;   // completed ticks

  private:
    // The file's text as a character source for the number reader; `ended`
    // is set once a look reached the end, as the end-of-file flag of a stream.
    struct TextSource {
        std::string text;
        size_t at = 0;
        bool ended = false;
        int peek();
        void skip() { ++at; }
    };
    void end();

    PlaybackHost& host_;
    TextSource file_;
    bool open_ = false;
    bool framed_ = false; // a whole record was read from this file
    std::string path_;
    bool unreadable_ = false; // the file holds text that is not a number
    bool running_ = false;
};

} // namespace arena::view
