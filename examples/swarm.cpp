// Drives several robots from one process, one arena::Robot and one thread
// each: the robots line up three units apart and drive out and back side by side.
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
    "row three units apart and drives each 3 units out and back.\n"
    "\n"
    "Exit status: 0 when every robot is back (or after --help), 1\n"
    "when a robot cannot be registered, 2 on a bad flag or value, 3 when a\n"
    "connection is lost mid-run.\n";

// Waits until both wheels have come to rest: two readings a tick apart
// that agree. A wheel coasts for up to two seconds after its power is cut.
void waitUntilStill(arena::Robot& robot) {
    int left = robot.readLeftEncoder();
    int right = robot.readRightEncoder();
    while (robot.connected()) {
        robot.busyWait(100000);
        int nextLeft = robot.readLeftEncoder();
        int nextRight = robot.readRightEncoder();
        if (nextLeft == left && nextRight == right) return;
        left = nextLeft;
        right = nextRight;
    }
}

// Out three units and back in reverse, each robot on its own line. goStraight
// holds the difference of the two encoders, and with it the heading, so the
// robot comes back along the line it went out on however late its requests
// are answered; a turn on the spot would end on a heading that depends on
// when its last reading came, and robots could drift into each other's line.
void driveOutAndBack(arena::Robot& robot) {
    for (int sign : {1, -1}) {
        if (!robot.amIAlive()) return;
        robot.goStraight(sign * 3000, sign * 40);
        waitUntilStill(robot);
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
        robot.setPosition(0, 3.0f * static_cast<float>(i + 1));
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
