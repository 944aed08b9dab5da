// Drives several robots from one process, one arena::Robot and one thread
// each: the robots line up two units apart and drive out and back side by side.
//
//   swarm [--host HOST] [--port PORT] [--robots N]

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arena/robot.h>

#include "cmdline.h"

namespace {

const char* const usage =
    "Usage: swarm [--host HOST] [--port PORT] [--robots N]\n"
    "Registers N robots (default 3, at most 50) from one process, puts them in a\n"
    "row two units apart and drives each 3 units out and back.\n"
    "\n"
    "Exit status: 0 when every robot is back (or after --help), 1\n"
    "when a robot cannot be registered, 2 on a bad flag or value, 3 when a\n"
    "connection is lost mid-run.\n";

// Out three units and back, each robot on its own line: the paths of two
// robots never come near each other, whatever the timing.
void driveOutAndBack(arena::Robot& robot) {
    for (int leg = 0; leg < 2 && robot.amIAlive(); ++leg) {
        robot.goStraight(3000, 40);
        robot.busyWait(500000); // let it coast to a stop
        robot.turn(270, turnInPlace);
        robot.busyWait(500000);
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<arena::cmdline::FlagSpec> flags{
        {"--host", true}, {"--port", true}, {"--robots", true}, {"--help", false}};
    std::vector<arena::cmdline::Argument> arguments;
    std::string error;
    bool good = arena::cmdline::splitArguments("swarm", argc, argv, flags, arguments, error);
    // Unset, host and port come from ARENA_HOST and ARENA_PORT or the defaults.
    std::optional<std::string> host;
    std::optional<uint16_t> port;
    long long count = 3;
    for (const arena::cmdline::Argument& argument : arguments) {
        if (!good) break;
        if (argument.flag == "--help") {
            std::cout << usage;
            return 0;
        } else if (argument.flag.empty()) {
            error = "swarm: unexpected argument '" + argument.value + "' (see --help)";
            good = false;
        } else if (argument.flag == "--host") {
            host = argument.value;
        } else if (argument.flag == "--port") {
            uint16_t read = 0;
            good = arena::cmdline::parsePort("swarm", argument.flag, argument.value, false, read,
                                             error);
            port = read;
        } else if (argument.flag == "--robots") {
            good = arena::cmdline::parseInteger("swarm", argument.flag, argument.value, 1, 50,
                                                "a robot count", count, error);
        }
    }
    if (!good) {
        std::cerr << error + "\n" << std::flush;
        return 2;
    }

    // One after another: each robot registers at the origin and leaves it
    // at once for its place in the row, so the next one finds it empty.
    std::vector<arena::Robot> robots(static_cast<size_t>(count));
    for (size_t i = 0; i < robots.size(); ++i) {
        arena::Robot& robot = robots[i];
        robot.setQuiet(true);
        robot.setDefaults();
        robot.robotName = "Swarm" + std::to_string(i + 1);
        if (host) robot.serverName = *host;
        if (port) robot.serverPort = *port;
        if (!robot.connectToServer()) {
            std::cerr << "swarm: " + robot.robotName + " cannot register (" +
                             arena::errorText(robot.lastError()) + ")\n"
                      << std::flush;
            return 1;
        }
        robot.setPosition(0, 2.0f * static_cast<float>(i + 1));
        robot.setColor(0, 255, static_cast<int>(255 - 5 * i));
    }

    std::vector<std::thread> drivers;
    for (arena::Robot& robot : robots)
        drivers.emplace_back(driveOutAndBack, std::ref(robot));
    for (std::thread& driver : drivers)
        driver.join();

    int result = 0;
    for (arena::Robot& robot : robots) {
        int left = robot.readLeftEncoder();
        int right = robot.readRightEncoder();
        if (!robot.ok()) {
            std::cerr << "swarm: " + robot.robotName + ": the connection was lost (" +
                             arena::errorText(robot.lastError()) + ")\n"
                      << std::flush;
            result = 3;
            continue;
        }
        std::printf("%s: encoders %d %d\n", robot.robotName.c_str(), left, right);
        robot.stopClient();
    }
    if (result == 0) std::printf("swarm: %zu robots drove out and back\n", robots.size());
    return result;
}
