// A lockstep control program: the robot drives towards another robot and
// stops about two units short of it, cutting its power in time to coast there. Every
// step waits for the simulation ("step"), so the same start gives the same
// run on every lockstep server.
//
//   approach --other ID [--name NAME] [--host HOST] [--port PORT] [--start X,Y[,HEADING]]

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <arena/robot.h>

#include "cmdline.h"
#include "startplace.h"

namespace {

const char* const usage =
    "Usage: approach --other ID [--name NAME] [--host HOST] [--port PORT]\n"
    "                [--start X,Y[,HEADING]] [--max-ticks N]\n"
    "Drives towards robot ID, facing it, and stops about 2 units short of it,\n"
    "stepping the simulation one tick per control step (a lockstep server).\n"
    "Prints one line: name, tick, distance to the other robot.\n"
    "\n"
    "Exit status: 0 when stopped, 1 when the server cannot be reached, 2 on a\n"
    "bad flag or value, 3 when the connection is lost or --max-ticks (default\n"
    "2000) pass first.\n";

constexpr float stopDistance = 2.0f;
constexpr int power = 40;
constexpr float tickSeconds = 0.05f;
// A coasting wheel loses 1/12 of its speed a tick (drag 250/150 per second),
// so it runs on for about 0.6 s worth of its speed.
constexpr float coastSeconds = 0.6f;

} // namespace

int main(int argc, char** argv) {
    const std::vector<arena::cmdline::FlagSpec> flags{
        {"--other", true}, {"--name", true},      {"--host", true}, {"--port", true},
        {"--start", true}, {"--max-ticks", true}, {"--help", false}};
    std::vector<arena::cmdline::Argument> arguments;
    std::string error;
    bool good = arena::cmdline::splitArguments("approach", argc, argv, flags, arguments, error);
    arena::Robot robot;
    robot.setQuiet(true);
    robot.setDefaults();
    long long other = -1;
    long long maxTicks = 2000;
    arena::StartPlace start;
    for (const arena::cmdline::Argument& argument : arguments) {
        if (!good) break;
        const std::string& flag = argument.flag;
        const std::string& value = argument.value;
        uint16_t port = 0;
        if (flag == "--help") {
            std::cout << usage;
            return 0;
        } else if (flag.empty()) {
            error = "approach: unexpected argument '" + value + "' (see --help)";
            good = false;
        } else if (flag == "--other") {
            good = arena::cmdline::parseInteger("approach", flag, value, 0, 1000000, "a robot id",
                                                other, error);
        } else if (flag == "--name") {
            robot.robotName = value;
        } else if (flag == "--host") {
            robot.serverName = value;
        } else if (flag == "--port") {
            good = arena::cmdline::parsePort("approach", flag, value, false, port, error);
            robot.serverPort = port;
        } else if (flag == "--start") {
            good = arena::parseStartPlace("approach", flag, value, start, error);
        } else if (flag == "--max-ticks") {
            good = arena::cmdline::parseInteger("approach", flag, value, 1, 100000000,
                                                "a tick count", maxTicks, error);
        }
    }
    if (good) good = arena::environmentStartPlace("approach", 0, start, error);
    if (good && other < 0) {
        error = "approach: --other ID is needed (see --help)";
        good = false;
    }
    if (!good) {
        std::cerr << error + "\n" << std::flush;
        return 2;
    }

    robot.setLockstep(true);
    if (!robot.connectToServer()) {
        std::cerr << "approach: cannot connect (" +
                         std::string(arena::errorText(robot.lastError())) + ")\n"
                  << std::flush;
        return 1;
    }
    if (start.kind == arena::StartPlace::Kind::given) {
        robot.setPosition(start.x, start.y);
        if (start.hasHeading) robot.setRotation(start.heading);
    }

    int tick = robot.stepSimulation(1);
    float distance = robot.distanceFromRobot(static_cast<int>(other));
    float previous = distance;
    // Drive until the gap, closing at its present rate, would coast down to
    // the stop distance; the other robot, doing the same, cuts its power in
    // the same tick.
    for (int steps = 0; robot.ok() && steps < maxTicks; ++steps) {
        float closing = (previous - distance) / tickSeconds;
        if (distance < 0 || distance - stopDistance <= closing * coastSeconds) break;
        robot.setMotors(power, power);
        previous = distance;
        tick = robot.stepSimulation(1);
        distance = robot.distanceFromRobot(static_cast<int>(other));
    }
    robot.setMotors(0, 0);
    // Let the robot coast to rest: two seconds of simulated time.
    robot.busyWait(2000000);
    tick = robot.stepSimulation(1);
    distance = robot.distanceFromRobot(static_cast<int>(other));
    if (!robot.ok() || std::abs(distance - stopDistance) > 0.5f) {
        std::cerr << "approach: " + robot.robotName + " did not stop 2 units short (distance " +
                         std::to_string(distance) + ", " + arena::errorText(robot.lastError()) +
                         ")\n"
                  << std::flush;
        return 3;
    }
    std::printf("%s tick %d distance %s\n", robot.robotName.c_str(), tick,
                std::to_string(distance).c_str());
    std::fflush(stdout);
    robot.stopClient();
    return 0;
}
