// The keyboard tele-operation program.

#include "keydrive.h"

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <thread>
#include <vector>

#include "arena/robot.h"
#include "cmdline.h"
#include "consolelines.h"
#include "numbertext.h"
#include "saturate.h"

namespace {

// Caps an active client at about 40 passes a second (1000 / 25); the requests of each pass take
// their own time on top, since every call waits for the server's answer.
constexpr auto activePause = std::chrono::milliseconds(25);
// An inactive client only watches the function keys; a short pause keeps it
// from spinning a processor core (and, with X11, the display server) on
// back-to-back keymap queries.
constexpr auto inactivePause = std::chrono::milliseconds(10);

const char* const usage =
    "Usage: keydrive [--name NAME] [--host HOST] [--port PORT] [--keys x11|terminal]\n"
    "                [--start X,Y[,HEADING] | --start world]\n"
    "Drives one robot of the arena server from the keyboard.\n"
    "\n"
    "  --name NAME     robot name sent at registration (default Velotar)\n"
    "  --host HOST     server host name or IPv4 address (default localhost)\n"
    "  --port PORT     server robot port, 1 to 65535 (default 1111)\n"
    "  --keys BACKEND  where key states come from: x11 (the keymap of the display\n"
    "                  in DISPLAY, machine-wide) or terminal (key sequences on\n"
    "                  standard input). Default: x11 when a display opens,\n"
    "                  otherwise terminal.\n"
    "  --start X,Y[,HEADING]  place (length units) and heading (radians) the\n"
    "                  robot starts from and space returns it to (default 0,0)\n"
    "  --start world   start where the server placed the robot at registration\n"
    "  --help          this text\n"
    "\n"
    "Keys: arrows drive, space puts the robot back to its start place (the\n"
    "origin unless --start says otherwise); F2 selects the client of robot 0, F3\n"
    "that of robot 1, F4 all others, any other function key deselects. q or Esc,\n"
    "typed on keydrive's own terminal, quits (sending \"finish\"), as Ctrl+C ends it.\n"
    "\n"
    "The terminal backend only approximates the keyboard: a terminal sends no key\n"
    "releases, so a key counts as down for a moment after its last sequence; it\n"
    "repeats only the last key held, and chords such as Up+Left are lost.\n"
    "\n"
    "Exit status: 0 after the quit key or --help, 1 when the server cannot be\n"
    "reached, the robot not registered or the display not opened, 2 on a bad\n"
    "flag or value, 3 when the connection to the server is lost mid-run.\n";

// Hands back the exit code so that a parsing step can report and leave in one return statement.
int usageError(const std::string& line) {
    writeErrorLine(line);
    return exitCode::badArguments;
}

// Body of the worker thread. A thread function's return value is lost, so the exit code goes out
// through result, and a key source opened here lands in the caller's pointer, which keeps
// ownership.
void programThread(const KeydriveOptions& options, std::unique_ptr<KeyState>& keys, int& result) {
    // Must come before the overrides, because it writes all three settings and would otherwise
    // wipe out the values from the command line.
    setDefaults();
    if (options.name) robotName = *options.name;
    if (options.host) serverName = *options.host;
    if (options.port) serverPort = *options.port;
    if (!connectToServer()) {
        result = exitCode::cannotConnect;
        return;
    }
    std::cout << "Program is running..." << std::endl;
    // Still null when the terminal backend was chosen, or when no display opened in automatic
    // mode. Opening it only after connecting leaves standard input free for any question
    // connectToServer asks.
    if (!keys) keys = openTerminalKeyState(standardInput);
    KeyboardEnd end = keyboardProgram(*keys, options.start);
    if (end == KeyboardEnd::connectionLost) {
        // The distance display ends without a line feed, so this moves the error message onto a
        // line of its own.
        std::cout << std::endl;
        writeErrorLine(std::string("keydrive: the connection to the server was lost (") +
                       arena::errorText(lastError()) + ")");
        result = exitCode::connectionLost;
        return;
    }
    if (end == KeyboardEnd::noStartPlace) {
        writeErrorLine("keydrive: --start world: the server did not answer \"getState\" with "
                       "the robot's place");
        // The robot is registered at this point, so the session is ended with "finish" although no
        // driving took place.
        stopClient();
        result = exitCode::cannotConnect;
        return;
    }
    std::cout << "Program finished..." << std::endl;
    stopClient();
    result = exitCode::done;
}

} // namespace

// Later tests override earlier ones, so their order is part of the key map. Up+Left starts as
// {100, 100} and ends as {0, 100}, a curve to the left. With Up+Down held the base is {0, 0}, and
// adding Left or Right leaves it there.
MotorPowers arrowPowers(bool up, bool down, bool left, bool right) {
    MotorPowers powers;
    if (up) powers = {100, 100};
    if (down) powers = {-100, -100};
    if (up && down) powers = {0, 0};
    if (!up && !down) powers = {0, 0};
    if (left) powers.left = 0;
    if (right) powers.right = 0;
    // Without Up or Down a side arrow turns the robot on the spot. If Left and Right are both
    // held, the next line replaces this result, so Right wins with {50, -50}.
    if (left && !up && !down) powers = {-50, 50};
    if (right && !up && !down) powers = {50, -50};
    return powers;
}

// Every number other than 0 and 1 shares F4, so one press activates all those clients together.
int selectKeyFor(int robotNumber) {
    if (robotNumber == 0) return virtualKey::f(2);
    if (robotNumber == 1) return virtualKey::f(3);
    return virtualKey::f(4);
}

// Sets colour and start place, then polls keys until the quit key, a failed request or a missing
// start place ends it. The connection must already be registered, and closing it is left to the
// caller.
KeyboardEnd keyboardProgram(KeyState& keys, const StartPlace& start) {
    std::cout << "Zadjete barvu robota (RGB): " << std::flush;
    // Green drops by 16 per robot number: 255 for robot 0, 239 for robot 1. The product is formed
    // in 64 bits so that no number from the server can overflow it.
    setColor(255, saturate(255 - int64_t{16} * getMyId()), 0);
    std::cout << "Zadejte pocatecni souradnice robota: " << std::flush;
    float homeX = start.x;
    float homeY = start.y;
    if (start.kind == StartPlace::Kind::world) {
        // Where "connect" put the robot: left there, and space returns it there.
        arena::RobotState state = getState();
        // Leaves before any motor command, since space would have no valid place to return to.
        if (!state.valid) return KeyboardEnd::noStartPlace;
        homeX = state.x;
        homeY = state.y;
    } else {
        setPosition(homeX, homeY);
        if (start.hasHeading) setRotation(start.heading);
    }
    // A client starts out active, so it drives before any function key has been pressed.
    bool active = true;
    const int selectKey = selectKeyFor(getMyId());

    for (;;) {
        keys.refresh();
        if (keys.quitRequested()) return KeyboardEnd::quit;
        if (keys.isDown(selectKey)) {
            active = true;
            setColor(255, 255, 0);
        }
        bool otherFunctionKey = false;
        // The select key of another client counts as a deselect key here, which is how one key
        // press hands the keyboard over. This scan follows the select test, so with both kinds of
        // key held the client ends up inactive.
        for (int key = virtualKey::f1; key <= virtualKey::f24; ++key)
            if (key != selectKey && keys.isDown(key)) otherFunctionKey = true;
        if (otherFunctionKey) {
            active = false;
            setColor(0, 255, 255);
        }
        // Tested ahead of the inactive branch, so a failed colour request ends an inactive client
        // too.
        if (lastError() != arena::Error::none) return KeyboardEnd::connectionLost;
        // Skipping the rest of the pass keeps arrows and space meant for another client from
        // moving this robot.
        if (!active) {
            std::this_thread::sleep_for(inactivePause);
            continue;
        }
        if (keys.isDown(virtualKey::space)) setPosition(homeX, homeY);
        bool up = keys.isDown(virtualKey::up);
        bool down = keys.isDown(virtualKey::down);
        bool left = keys.isDown(virtualKey::left);
        bool right = keys.isDown(virtualKey::right);
        MotorPowers powers = arrowPowers(up, down, left, right);
        // Sent on every active pass, even with no arrow held; that is what brings the powers to
        // {0, 0} after a release.
        setMotors(powers.left, powers.right);
        std::cout << '\r' << floatToString(distanceFromRobot(0)) << std::flush;
        // Catches a failure in this pass's position, motor or distance request before the pause.
        if (lastError() != arena::Error::none) return KeyboardEnd::connectionLost;
        std::this_thread::sleep_for(activePause);
    }
}

int parseKeydriveArguments(int argc, char** argv, KeydriveOptions& options) {
    const std::vector<cmdline::FlagSpec> flags{{"--name", true},  {"--host", true},
                                               {"--port", true},  {"--keys", true},
                                               {"--start", true}, {"--help", false}};
    std::vector<cmdline::Argument> arguments;
    std::string error;
    if (!cmdline::splitArguments("keydrive", argc, argv, flags, arguments, error))
        return usageError(error);
    for (const cmdline::Argument& argument : arguments) {
        // An empty flag marks a word that belongs to no flag. For name, host, port and keys a
        // repeated flag overwrites the earlier value, so the last one counts.
        const std::string& flag = argument.flag;
        const std::string& value = argument.value;
        if (flag.empty()) {
            return usageError("keydrive: unexpected argument '" + value + "' (see --help)");
        } else if (flag == "--help") {
            std::cout << usage;
            return exitCode::done;
        } else if (flag == "--name") {
            options.name = value;
        } else if (flag == "--host") {
            options.host = value;
        } else if (flag == "--port") {
            uint16_t port = 0;
            if (!cmdline::parsePort("keydrive", flag, value, false, port, error))
                return usageError(error);
            options.port = port;
        } else if (flag == "--keys") {
            if (value == "x11")
                options.keys = KeyBackend::x11;
            else if (value == "terminal")
                options.keys = KeyBackend::terminal;
            else
                return usageError(cmdline::flagError("keydrive", flag, value,
                                                     "is not a key backend (x11 or terminal)"));
        } else if (flag == "--start") {
            if (!parseStartPlace("keydrive", flag, value, options.start, error))
                return usageError(error);
        }
    }
    // Runs after the loop, so it receives the start place as the flags left it.
    if (!environmentStartPlace("keydrive", 0, options.start, error)) return usageError(error);
    return -1;
}

int keydriveMain(int argc, char** argv) {
    KeydriveOptions options;
    int code = parseKeydriveArguments(argc, argv, options);
    // Exit codes are 0 or above, so -1 can mean "go on"; --help therefore also ends here, with 0.
    if (code >= 0) return code;

    std::unique_ptr<KeyState> keys;
    // Both x11 and automatic try the display, but only an explicit x11 makes failure fatal.
    // Automatic leaves keys null, and the worker then opens the terminal.
    if (options.keys != KeyBackend::terminal) {
        keys = openDesktopKeyState(standardInput);
        if (!keys && options.keys == KeyBackend::x11) {
            writeErrorLine("keydrive: cannot open the X display");
            return exitCode::cannotConnect;
        }
    }
    // All requests come from this one worker thread.
    int result = exitCode::done;
    // std::thread copies its arguments, so the wrappers are needed for the worker to reach these
    // locals. Joining before the return keeps them alive long enough and makes result complete
    // when it is read.
    std::thread worker(programThread, std::cref(options), std::ref(keys), std::ref(result));
    worker.join();
    return result;
}
