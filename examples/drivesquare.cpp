// Drives the robot round a square with encoder-regulated moves, blinking the
// LED at every corner.
//
//   drivesquare [--name NAME] [--host HOST] [--port PORT] [--start X,Y[,HEADING]] [HOST [PORT]]

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cmdline.h"
#include "robot.h"
#include "startplace.h"

namespace {

// The exit statuses in its last lines repeat the three constants below, so change both together.
const char* const usage =
    "Usage: drivesquare [--name NAME] [--host HOST] [--port PORT] [--start X,Y[,HEADING]]\n"
    "                   [HOST [PORT]]\n"
    "Drives one robot of the arena server round a square of 3 units.\n"
    "\n"
    "  --name NAME     robot name sent at registration (default Velotar)\n"
    "  --host HOST     server host name or IPv4 address (default localhost)\n"
    "  --port PORT     server robot port, 1 to 65535 (default 1111)\n"
    "  --start X,Y[,HEADING]  place (length units) and heading (radians) to start\n"
    "                  from (default: where the server put the robot)\n"
    "NAME, HOST, PORT and the start place default to ARENA_NAME, ARENA_HOST,\n"
    "ARENA_PORT and ARENA_START where these are set; ARENA_LOCKSTEP=1 steps.\n"
    "  --help          this text\n"
    "HOST and PORT may also be given in this order without their flags.\n"
    "\n"
    "Exit status: 0 when the square is driven (or after --help), 1 when the\n"
    "server cannot be reached or the robot not registered, 2 on a bad flag or\n"
    "value, 3 when the connection to the server is lost mid-run.\n";

constexpr int exitCannotConnect = 1;
constexpr int exitBadArguments = 2;
constexpr int exitConnectionLost = 3;

// Hands back status 2, so a caller in main reports the error and ends with a single return.
int usageError(const std::string& line) {
    std::cerr << line + "\n" << std::flush;
    return exitBadArguments;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<arena::cmdline::FlagSpec> flags{
        {"--name", true}, {"--host", true}, {"--port", true}, {"--start", true}, {"--help", false}};
    std::vector<arena::cmdline::Argument> arguments;
    std::string error;
    if (!arena::cmdline::splitArguments("drivesquare", argc, argv, flags, arguments, error))
        return usageError(error);
    // Unset settings come from the environment (ARENA_NAME, ...) or the defaults.
    std::optional<std::string> name, host;
    // Like name and host, an empty optional marks a setting the command line left out, so what
    // setDefaults gave it stays.
    std::optional<uint16_t> port;
    arena::StartPlace start;
    int positional = 0;
    for (const arena::cmdline::Argument& argument : arguments) {
        const std::string& flag = argument.flag;
        const std::string& value = argument.value;
        // Arguments are taken in order, so --help wins over a bad port or start place after it,
        // but not over one before it.
        if (flag == "--help") {
            std::cout << usage;
            return 0;
        }
        // An empty flag means a bare argument: the first is HOST, the second PORT, and a third is
        // refused. Both forms fill the same variable and the later one wins: "--host a b" connects
        // to b.
        if (flag.empty() && positional == 0) {
            host = value;
            ++positional;
        } else if (flag.empty() && positional == 1) {
            uint16_t read = 0;
            if (!arena::cmdline::parsePort("drivesquare", "PORT", value, false, read, error))
                return usageError(error);
            port = read;
            ++positional;
        } else if (flag.empty()) {
            return usageError("drivesquare: unexpected argument '" + value + "' (see --help)");
        } else if (flag == "--name") {
            name = value;
        } else if (flag == "--host") {
            host = value;
        } else if (flag == "--port") {
            uint16_t read = 0;
            if (!arena::cmdline::parsePort("drivesquare", flag, value, false, read, error))
                return usageError(error);
            port = read;
        } else if (flag == "--start") {
            if (!arena::parseStartPlace("drivesquare", flag, value, start, error))
                return usageError(error);
        }
    }
    // Settled before connecting, so a bad start place ends with status 2 and no robot is
    // registered.
    if (!arena::environmentStartPlace("drivesquare", 0, start, error)) return usageError(error);

    // Goes first: run after the three assignments, it could replace the command line's values with
    // those of the environment.
    setDefaults();
    if (name) robotName = *name;
    if (host) serverName = *host;
    if (port) serverPort = *port;
    if (!connectToServer()) return exitCannotConnect;

    setColor(0, 128, 255);
    // With no start given, both calls are skipped and the robot stays where registration put it; a
    // start without a heading sets the position alone.
    if (start.kind == arena::StartPlace::Kind::given) {
        setPosition(start.x, start.y);
        if (start.hasHeading) setRotation(start.heading);
    }
    const int side = 3000; // encoder counts: 3 length units
    const int speed = 40;  // motor power, 127 is full scale
    // amount * 70 / 6 counts: 787 per wheel, a quarter turn in place. turn
    // stops the motors as the wheels reach their targets, and the robot
    // coasts on a little further.
    const int quarter = 135;
    // Four equal sides and quarter turns bring the robot back near its starting place. amIAlive is
    // asked before each side, so no new side begins once it says no.
    for (int corner = 0; corner < 4 && amIAlive(); ++corner) {
        goStraight(side, speed);
        busyWait(500000); // let the robot coast to a stop
        // Toggled once a corner: an LED that began dark goes on, off, on, off.
        ledToggle();
        turn(quarter, turnInPlace);
        // A failed call leaves the loop here, before the corner is printed as finished.
        if (lastError() != arena::Error::none) break;
        std::printf("corner %d: encoders %d %d\n", corner + 1, readLeftEncoder(),
                    readRightEncoder());
    }
    if (lastError() != arena::Error::none) {
        // Pushes out the corner lines first, so that they come before the error line when both
        // streams share a terminal.
        std::fflush(stdout);
        std::cerr << std::string("drivesquare: the connection to the server was lost (") +
                         arena::errorText(lastError()) + ")\n"
                  << std::flush;
        return exitConnectionLost;
    }
    ledOff();
    // Fetched while the connection still stands; the summary prints this copy after stopClient.
    arena::RobotState state = getState();
    stopClient();
    std::printf("drivesquare: square driven, stopped at (%.2f, %.2f), encoders %d %d\n", state.x,
                state.y, state.leftEncoder, state.rightEncoder);
    return 0;
}
