// The viewer's position-file reading on hostile input: records of 25 numbers
// read in the decimal number form until the file ends or stops being numbers, each
// turned into a robot, drawn and written as a log line, as playback does.
#include <cstdint>
#include <cstdio>
#include <string>

#include "canvas.h"
#include "drawing.h"
#include "playback.h"
#include "robotrecord.h"

using namespace arena::view;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "r");
    if (!file) return 0;
    static ImageCanvas canvas(800, 800);
    std::array<float, arena::protocol::positionFieldCount> values{};
    for (int record = 0; record < 10000; ++record) {
        ReadResult result = readValues(file, arena::protocol::positionFieldCount, values.data());
        robotProperties robot = robotFromPlaybackValues(values);
        drawRobotRecord(robot, canvas);
        std::string line = playbackLogLine(values);
        if (line.empty()) break;
        if (result != ReadResult::complete) break;
    }
    std::fclose(file);
    return 0;
}
