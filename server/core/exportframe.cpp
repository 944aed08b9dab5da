/*
 * Turns the robot table into a MAXScript animation: a header, a block of moves per frame and an
 * ending. captureFrame reduces each alive robot's change since the previous frame to plain
 * numbers, which writeCapturedFrame prints without touching the table. The caller carries
 * actualTime and lastRobots from frame to frame, because a frame is relative to the one before it.
 */
#include "exportframe.h"

#include <numbers>

namespace arena {

namespace {
constexpr double pi = std::numbers::pi;
constexpr int objectCopies = 10;
} // namespace

TableCopy TableCopy::of(const RobotTable& robots) {
    TableCopy copy;
    copy.size = robots.size();
    robots.forEach([&](int id, const robotProperties& robot) {
        // Ids skipped on the way keep the fresh pose; ids above the last record get no entry, so
        // poses can be shorter than size.
        if (copy.poses.size() <= static_cast<size_t>(id)) copy.poses.resize(id + 1);
        copy.poses[id] = {robot.positionX, robot.positionY, robot.rotation};
    });
    return copy;
}

TableCopy::Pose TableCopy::at(int id) const {
    return static_cast<size_t>(id) < poses.size() ? poses[id] : Pose{};
}

void writeHeaderText(std::FILE* file) {
    // The two accented letters are Windows-1250 bytes: 0xE9 is "é", 0xED is "í".
    std::fputs("resetMaxFile #noprompt\t--resetuje sc\xE9nu\r\n\r\n", file);
    std::fputs("if (queryBox\"Chcete importovat vlastn\xED model?\" beep:true)\r\n", file);
    std::fputs("then\r\n", file);
    std::fputs("(\r\n", file);
    std::fputs("\tmax file import\t\t-- otevre dialog importu(\r\n", file);
    std::fputs(")\r\n", file);
    std::fputs("else\r\n", file);
    std::fputs("(\r\n", file);
    std::fputs("\tbox isSelected:on\t\t-- bude pouzita krychle\r\n", file);
    std::fputs("\t$.name = \"robot000\"\r\n", file);
    std::fputs(")\r\n", file);
    std::fprintf(file, "for i=1 to %i do ( maxOps.cloneNodes $ cloneType:#copy )\r\n",
                 objectCopies);
    std::fputs("set animate on\r\n", file);
    std::fputs("\r\n", file);
    std::fputs("sliderTime = 0f\r\n", file);
    // These names must match the ones writeCapturedFrame selects: three digits, so 7 becomes
    // $robot007.
    for (int i = 0; i < objectCopies; ++i)
        std::fprintf(file,
                     "select #($robot%.3i); $.pos = [0,0,0]; rotate $ (eulerangles 0 0 0)\r\n", i);
    std::fputs("\r\n", file);
}

OwnedFile writeScriptHeader(const char* path) {
    // Text mode on Windows would expand each line feed again and double the carriage returns.
    OwnedFile file(std::fopen(path, "wb"));
    if (file) writeHeaderText(file.get());
    return file;
}

CapturedFrame captureFrame(RobotTable& robots, int& actualTime, TableCopy& lastRobots) {
    CapturedFrame frame;
    frame.time = actualTime;
    frame.moves.reserve(robots.size()); // no regrowth under the table's lock
    // A robot that appeared since the last frame (the highest number) is held
    // back one frame.
    const int skip = robots.size() > lastRobots.size ? 1 : 0;
    for (int i = 0; i < static_cast<int>(robots.size()) - skip; ++i) {
        const robotProperties& robot = robots[i];
        if (!robot.alive) continue;
        TableCopy::Pose last = lastRobots.at(i);
        // Previous minus current: going from x = 1.0 to 1.5 gives -0.5, stored as -5. The turn is
        // taken the same way round but negated when stored, so a growing heading gives a positive
        // angle.
        float dx = last.positionX - robot.positionX;
        float dy = last.positionY - robot.positionY;
        float turn = last.rotation - robot.rotation;
        float da = static_cast<float>(static_cast<double>(turn) * 180 / pi);
        frame.moves.push_back({i, static_cast<double>(dx) * 10, static_cast<double>(dy) * 10,
                               -static_cast<double>(da)});
    }
    // Replaced only after the loop, which still reads the old poses. The copy includes the robot
    // held back above, so its first move starts from this pose and not from the origin.
    lastRobots = TableCopy::of(robots);
    ++actualTime;
    return frame;
}

void writeCapturedFrame(std::FILE* file, const CapturedFrame& frame) {
    std::fprintf(file, "sliderTime = %if\r\n", frame.time);
    for (const CapturedFrame::Move& move : frame.moves)
        std::fprintf(file,
                     "\tselect #($robot%.3i); move $ [%f,%f,0]; rotate $ (eulerangles 0 0 %f)\r\n",
                     move.id, move.dx, move.dy, move.angle);
}

void writeFrame(std::FILE* file, RobotTable& robots, int& actualTime, TableCopy& lastRobots) {
    writeCapturedFrame(file, captureFrame(robots, actualTime, lastRobots));
}

void writeScriptEnding(std::FILE* file) {
    // The closing parenthesis has no partner in the script; 3ds Max accepts it.
    std::fputs(")\r\n", file);
    std::fputs("--konec skriptu", file);
}

} // namespace arena
