// A Braitenberg-style obstacle avoider: each motor is driven by the proximity
// sensors of the other side, so the robot turns away from whatever it sees and
// slows down, or backs off, when something is close ahead. It uses only the
// sensors and the motors. Run it in a world with walls, for example
//
//   arenasrv --world examples/worlds/walled.json
//   braitenberg [--lockstep] [HOST [PORT [SECONDS]]]
//
// (default localhost 1111; SECONDS 0, the default, runs until Ctrl+C). With
// --lockstep, against `arenasrv --lockstep`, it steps the simulation one tick
// per control step and SECONDS counts simulated time. A lost connection ends
// it with exit status 3.
// It registers as "Braitenberg", the name walled.json gives a start place.
// ARENA_HOST, ARENA_PORT, ARENA_NAME and ARENA_START, where set, stand in for
// what the command line leaves out (a batch run sets them).

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "robot.h"
#include "startplace.h"

namespace {
// Sensors 0 to 2 look towards growing heading (17, 49 and 90 degrees),
// 5 to 7 towards falling heading (-90, -49, -17); each reads 0 (nothing
// within 2 units of the body) to 1000 (touching).
double seen(int sensor) {
    return getSensorValue(sensor) / 1000.0;
}

// False once a call has failed: a lost connection ends the program instead
// of steering on blind, writing an error line per call.
bool connectionHolds() {
    return lastError() == arena::Error::none;
}

// One control step: the motors from what the sensors see now.
void steer() {
    const int cruise = 30; // motor power on a free way; 127 is full power, 20 and less is none
    double towardsGrowing = std::max({seen(0), seen(1), 0.5 * seen(2)});
    double towardsFalling = std::max({seen(7), seen(6), 0.5 * seen(5)});
    double ahead = std::max(seen(0), seen(7));
    // Slow down as something comes close ahead, back off when very close.
    double forward = cruise * (1.0 - 1.6 * ahead);
    // A thing on the growing-heading side makes the right wheel faster, which
    // turns the heading down, away from it; head-on, turn anyway.
    double away = towardsGrowing - towardsFalling;
    if (ahead > 0.3 && std::abs(away) < 0.1) away = 0.5;
    double turn = 70.0 * away;
    setMotors(static_cast<int>(forward - turn), static_cast<int>(forward + turn));
}
} // namespace

const char* const usage =
    "Usage: braitenberg [--lockstep] [HOST [PORT [SECONDS]]]\n"
    "An obstacle avoider: each motor is driven by the sensors of the other side.\n"
    "Registers as \"Braitenberg\" at HOST (default localhost) port PORT (default\n"
    "1111) and runs for SECONDS (0, the default: until Ctrl+C); with --lockstep,\n"
    "against arenasrv --lockstep, one tick per control step and SECONDS of\n"
    "simulated time. Ends with one line: the control steps run and where the\n"
    "robot stopped. HOST, PORT, the name and the start place default to\n"
    "ARENA_HOST, ARENA_PORT, ARENA_NAME and ARENA_START where these are set.\n";

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--help") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (argument.size() > 1 && argument[0] == '-' && argument != "--lockstep" &&
            !std::isdigit(static_cast<unsigned char>(argument[1]))) {
            std::fprintf(stderr, "braitenberg: unknown flag '%s' (see --help)\n", argv[i]);
            return 2;
        }
    }
    setDefaults();
    // Its own name, unless the environment gives one (setDefaults read it).
    if (!std::getenv("ARENA_NAME")) robotName = "Braitenberg";
    bool lockstep = false;
    int first = 1;
    if (argc > 1 && std::string(argv[1]) == "--lockstep") {
        lockstep = true;
        first = 2;
    }
    if (argc > first) serverName = argv[first];
    if (argc > first + 1) serverPort = std::atoi(argv[first + 1]);
    const int seconds = argc > first + 2 ? std::atoi(argv[first + 2]) : 0;
    // ARENA_START places the robot; otherwise it stays where "connect" put it.
    arena::StartPlace start;
    std::string error;
    if (!arena::environmentStartPlace("braitenberg", 0, start, error)) {
        std::cerr << error + "\n" << std::flush;
        return 2;
    }
    if (!connectToServer()) return 1;
    if (start.kind == arena::StartPlace::Kind::given) {
        setPosition(start.x, start.y);
        if (start.hasHeading) setRotation(start.heading);
    }

    long steps = 0;
    if (lockstep) {
        setLockstep(true);
        // 20 ticks of 50 ms per simulated second.
        for (long tick = 0; (seconds <= 0 || tick < 20L * seconds) && connectionHolds();
             ++tick, ++steps) {
            steer();
            busyWait(50000); // one tick
        }
    } else {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (; (seconds <= 0 || std::chrono::steady_clock::now() < end) && connectionHolds();
             ++steps) {
            steer();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    setMotors(0, 0);
    arena::RobotState state = getState();
    bool lost = lastError() != arena::Error::none;
    stopClient();
    if (lost) {
        std::fprintf(stderr, "braitenberg: the connection to the server was lost\n");
        return 3;
    }
    std::printf("braitenberg: %ld control steps, stopped at (%.2f, %.2f)\n", steps, state.x,
                state.y);
    return 0;
}
