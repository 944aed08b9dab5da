#pragma once
// The animation script export: "outputSimulation.ms", a MAXScript file that
// replays the robots' motion in 3ds Max. Windows-1250 text, CRLF line ends.

#include <cstdio>
#include <memory>
#include <vector>

#include "robottable.h"

namespace arena {

// What a frame needs of the table one frame earlier: its size and each id's
// pose (an id without a record reads as the fresh pose 0, 0, 0).
struct TableCopy {
    struct Pose {
        float positionX = 0;
        float positionY = 0;
        float rotation = 0;
    };
    size_t size = 0;
    std::vector<Pose> poses;

    static TableCopy of(const RobotTable& robots);
    Pose at(int id) const;
};

// An open file, closed when its owner goes.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using OwnedFile = std::unique_ptr<std::FILE, FileCloser>;

// Creates (or empties) the script file and writes the header; empty when
// the file cannot be created.
OwnedFile writeScriptHeader(const char* path);
// Writes the header to an open file.
void writeHeaderText(std::FILE* file);
// One frame as numbers, taken from the table under its lock, to be written
// after the lock is left: the text is the costly part.
struct CapturedFrame {
    struct Move {
        int id;
        double dx, dy, angle; // as written: tenths, degrees
    };
    int time = 0;
    std::vector<Move> moves;
};
// Takes frame actualTime (then counts it) relative to lastRobots, which is
// then replaced by a copy of the table. Walks the table by id as the frame
// always has, so it creates the records the walk looks up.
CapturedFrame captureFrame(RobotTable& robots, int& actualTime, TableCopy& lastRobots);
// "sliderTime = N f" and a move line per alive robot.
void writeCapturedFrame(std::FILE* file, const CapturedFrame& frame);
// Both at once.
void writeFrame(std::FILE* file, RobotTable& robots, int& actualTime, TableCopy& lastRobots);
// The ending: ")" and "--konec skriptu" without a line end.
void writeScriptEnding(std::FILE* file);

} // namespace arena
