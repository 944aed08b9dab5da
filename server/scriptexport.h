#pragma once
// The animation script export: "outputSimulation.ms", a MAXScript file that
// replays the robots' motion in 3ds Max. Windows-1250 text, CRLF line ends.

#include <cstdio>
#include <vector>

#include "robottable.h"

struct ServerState;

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

// Creates (or empties) the script file and writes the header; nullptr when
// the file cannot be created.
std::FILE* writeScriptHeader(const char* path);
// Writes the header to an open file.
void writeHeaderText(std::FILE* file);
// One frame: "sliderTime = N f" and a move line per alive robot, relative to
// lastRobots, which is then replaced by a copy of the table. Caller holds robotsLock.
void writeFrame(std::FILE* file, RobotTable& robots, int& actualTime, TableCopy& lastRobots);
// The ending: ")" and "--konec skriptu" without a line end.
void writeScriptEnding(std::FILE* file);

// The export thread: header, frames every 40 ms once a robot exists, ending at stop.
void exportThread(ServerState& state, const char* path);
