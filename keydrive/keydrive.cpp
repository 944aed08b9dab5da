// The keyboard tele-operation program.

#include "keydrive.h"

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>
#include <vector>

#include "arena/robot.h"
#include "cmdline.h"
#include "consolelines.h"
#include "messagetable.h"
#include "numbertext.h"
#include "robotmessages.h"
#include "saturate.h"

namespace arena::keydrive {

namespace {

// keydrive's own console lines; the library writes the rest.
struct KeydriveMessages {
    std::string_view running;
    std::string_view finished;
    std::string_view colourPrompt;
    std::string_view startPrompt;
    std::string_view connectionLost; // {} the library's error text
    std::string_view noStartPlace;
    std::string_view noDisplay;
    std::string_view eliminated; // after the distance, while the robot is out
};

// The empty last text does more than print nothing: keyboardProgram tests it and then skips the
// amIAlive request in every pass.
constexpr KeydriveMessages keydriveDesigned{
    "Program is running...",
    "Program finished...",
    "Zadjete barvu robota (RGB): ",
    "Zadejte pocatecni souradnice robota: ",
    "keydrive: the connection to the server was lost ({})",
    "keydrive: --start world: the server did not answer \"getState\" with the robot's place",
    "keydrive: cannot open the X display",
    "",
};

// The two empty prompts are still streamed by keyboardProgram, which writes no characters for
// them. The non-empty last text costs one amIAlive request per active pass.
constexpr KeydriveMessages keydriveEnglish{
    "Program is running...",
    "Program finished...",
    "",
    "",
    "keydrive: the connection to the server was lost ({})",
    "keydrive: --start world: the server did not answer \"getState\" with the robot's place",
    "keydrive: cannot open the X display (is DISPLAY set? --keys terminal reads the terminal)",
    "  eliminated: it came closer than 1.0 to another robot and was parked",
};

const KeydriveMessages& keydriveMessages() {
    return arena::chooseMessages(keydriveDesigned, keydriveEnglish);
}

// True when the environment gives the setting `name` (ARENA_HOST, ...): its
// prompt, like that of a flag's value, is not written.
bool givenByEnvironment(const char* name) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as not given, so its prompt still appears.
    return value && *value;
}

// Paces the active loop: with the requests of a pass on top, it makes at most about 40 passes a
// second.
constexpr auto activePause = std::chrono::milliseconds(25);
// An inactive client only watches the function keys; a short pause keeps it
// from spinning a processor core (and, with X11, the display server) on
// back-to-back keymap queries.
constexpr auto inactivePause = std::chrono::milliseconds(10);

// The flags, defaults and exit codes are written out by hand here, so a change in
// parseKeydriveArguments or in the exit codes needs the same change in this text.
const char* const usage =
    "Usage: keydrive [--name NAME] [--host HOST] [--port PORT] [--keys x11|terminal]\n"
    "                [--start X,Y[,HEADING] | --start world] [--inactive] [--select F2|F3|F4]\n"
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
    "  --inactive      start deselected: the arrows drive this robot only after its\n"
    "                  select key\n"
    "  --select KEY    F2, F3 or F4: the key that selects this client, whatever its\n"
    "                  robot id (default: F2 for robot 0, F3 for robot 1, F4 others)\n"
    "  --help          this text\n"
    "\n"
    "Keys: arrows drive, space puts the robot back to its start place (the\n"
    "origin unless --start says otherwise); F2 selects the client of robot 0, F3\n"
    "that of robot 1, F4 all others (unless --select names the key), any other\n"
    "function key deselects. q or Esc, typed on keydrive's own terminal, quits\n"
    "(sending \"finish\"), as Ctrl+C ends it.\n"
    "\n"
    "The terminal backend only approximates the keyboard: a terminal sends no key\n"
    "releases, so a key counts as down for a moment after its last sequence; it\n"
    "repeats only the last key held, and chords such as Up+Left are lost.\n"
    "\n"
    "Exit status: 0 after the quit key or --help, 1 when the server cannot be\n"
    "reached, the robot not registered or the display not opened, 2 on a bad\n"
    "flag or value, 3 when the connection to the server is lost mid-run.\n";

int usageError(const std::string& line) {
    writeErrorLine(line);
    return exitCode::badArguments;
}

// Body of the worker thread: sets up the connection, runs the keyboard loop and turns its end into
// an exit code. It returns nothing; the code goes into `result`, which keydriveMain reads after
// the join. `keys` may arrive null and is then filled in here.
void programThread(const KeydriveOptions& options, std::unique_ptr<KeyState>& keys, int& result) {
    // The library's defaults, with the prompts of the values that the flags
    // or the environment give left out.
    arena::defaultRobot().setQuiet(true);
    setDefaults();
    arena::defaultRobot().setQuiet(false);
    if (!options.host && !givenByEnvironment("ARENA_HOST"))
        std::cout << arena::robotMessages().serverPrompt << std::flush;
    if (!options.port && !givenByEnvironment("ARENA_PORT"))
        std::cout << arena::robotMessages().portPrompt << std::flush;
    // The flags are assigned after setDefaults so that they win over what it set, and before
    // connectToServer, which needs the final values.
    if (options.name) robotName = *options.name;
    if (options.host) serverName = *options.host;
    if (options.port) serverPort = *options.port;
    if (!connectToServer()) {
        result = exitCode::cannotConnect;
        return;
    }
    const KeydriveMessages& text = keydriveMessages();
    std::cout << text.running << std::endl;
    // Null means that the terminal was asked for, or that no backend was named and no display
    // opened. This comes after the connection, so a failed connection ends the thread before the
    // terminal backend is opened.
    if (!keys) keys = openTerminalKeyState(standardInput);
    // The start prompt is wanted only when neither --start nor ARENA_START gave a place, hence
    // both tests.
    KeyboardSetup setup{options.start, options.startInactive, options.selectKey,
                        options.start.kind == StartPlace::Kind::origin &&
                            !givenByEnvironment("ARENA_START")};
    KeyboardEnd end = keyboardProgram(*keys, setup);
    if (end == KeyboardEnd::connectionLost) {
        // The distance line is rewritten in place and has no line end, so this keeps the error
        // from being appended to it.
        std::cout << std::endl;
        writeErrorLine(arena::fillIn(text.connectionLost, {arena::errorText(lastError())}));
        result = exitCode::connectionLost;
        return;
    }
    if (end == KeyboardEnd::noStartPlace) {
        writeErrorLine(text.noStartPlace);
        // The connection still works in this case, so the client is stopped properly, unlike after
        // a lost connection.
        stopClient();
        result = exitCode::cannotConnect;
        return;
    }
    std::cout << text.finished << std::endl;
    stopClient();
    result = exitCode::done;
}

} // namespace

// Later lines override earlier ones, so their order matters. Up gives {100, 100}, and adding left
// zeroes the left motor: {0, 100}, a forward curve. Down with right gives {-100, 0}. Left alone
// turns on the spot with {-50, 50}; with left and right together and neither up nor down, right
// wins with {50, -50}. Up and down cancel to {0, 0}, and a side arrow added to them still leaves
// the robot standing.
MotorPowers arrowPowers(bool up, bool down, bool left, bool right) {
    MotorPowers powers;
    if (up) powers = {100, 100};
    if (down) powers = {-100, -100};
    if (up && down) powers = {0, 0};
    if (!up && !down) powers = {0, 0};
    if (left) powers.left = 0;
    if (right) powers.right = 0;
    if (left && !up && !down) powers = {-50, 50};
    if (right && !up && !down) powers = {50, -50};
    return powers;
}

// Every number other than 0 and 1 shares F4, so several clients can react to the same key.
int selectKeyFor(int robotNumber) {
    if (robotNumber == 0) return virtualKey::f(2);
    if (robotNumber == 1) return virtualKey::f(3);
    return virtualKey::f(4);
}

// Needs a connected client, since it sends requests from its first lines on. It places and colours
// the robot, then loops until the quit key, a library error or, before the loop, a missing start
// place ends it. The caller writes the closing message for each end.
KeyboardEnd keyboardProgram(KeyState& keys, const KeyboardSetup& setup) {
    const KeydriveMessages& text = keydriveMessages();
    const StartPlace& start = setup.start;
    std::cout << text.colourPrompt << std::flush;
    // The green part falls by 16 per robot number: 255 for robot 0, 207 for robot 3, 15 for robot
    // 15, and below zero from 16 on, which is why it goes through saturate. The 64-bit product
    // cannot overflow, however large the number.
    setColor(255, saturate(255 - int64_t{16} * getMyId()), 0);
    if (setup.startPrompt) std::cout << text.startPrompt << std::flush;
    float homeX = start.x;
    float homeY = start.y;
    if (start.kind == StartPlace::Kind::world) {
        // Where "connect" put the robot: left there, and space returns it there.
        arena::RobotState state = getState();
        if (!state.valid) return KeyboardEnd::noStartPlace;
        homeX = state.x;
        homeY = state.y;
    } else {
        setPosition(homeX, homeY);
        if (start.hasHeading) setRotation(start.heading);
    }
    bool active = !setup.startInactive;
    // Zero stands for no --select flag; the key then follows from the robot's number.
    const int selectKey = setup.selectKey != 0 ? setup.selectKey : selectKeyFor(getMyId());
    // An inactive start shows the colour of a deselected client.
    if (!active) setColor(0, 255, 255);

    for (;;) {
        // One refresh at the head of each pass, active or not, so that a deselected client still
        // notices its select key and the quit key.
        keys.refresh();
        if (keys.quitRequested()) return KeyboardEnd::quit;
        if (keys.isDown(selectKey)) {
            active = true;
            setColor(255, 255, 0);
        }
        // Tested after the select key, so when both are held the client ends the pass deselected.
        bool otherFunctionKey = false;
        for (int key = virtualKey::f1; key <= virtualKey::f24; ++key)
            if (key != selectKey && keys.isDown(key)) otherFunctionKey = true;
        if (otherFunctionKey) {
            active = false;
            setColor(0, 255, 255);
        }
        // An inactive pass never reaches the check at the end of the loop, so a failed colour
        // request has to be noticed here.
        if (lastError() != arena::Error::none) return KeyboardEnd::connectionLost;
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
        // Sent in every active pass, also with no arrow down: the powers are then {0, 0}, which is
        // how releasing the keys stops the robot.
        setMotors(powers.left, powers.right);
        // The carriage return moves back to the start of the line, so the distance is overwritten
        // instead of scrolling.
        std::string line = '\r' + arena::floatToString(distanceFromRobot(0));
        // Only in a language that says so: an extra request per pass.
        if (!text.eliminated.empty() && !amIAlive()) line += text.eliminated;
        std::cout << line << std::flush;
        if (lastError() != arena::Error::none) return KeyboardEnd::connectionLost;
        std::this_thread::sleep_for(activePause);
    }
}

// Returns -1 when the program should go on, otherwise the exit code to end with: 0 after --help, 2
// after a bad flag or value. The caller relies on exit codes not being negative.
int parseKeydriveArguments(int argc, char** argv, KeydriveOptions& options) {
    const std::vector<arena::cmdline::FlagSpec> flags{
        {"--name", true},  {"--host", true},  {"--port", true},      {"--keys", true},
        {"--start", true}, {"--help", false}, {"--inactive", false}, {"--select", true}};
    std::vector<arena::cmdline::Argument> arguments;
    std::string error;
    if (!arena::cmdline::splitArguments("keydrive", argc, argv, flags, arguments, error))
        return usageError(error);
    for (const arena::cmdline::Argument& argument : arguments) {
        const std::string& flag = argument.flag;
        const std::string& value = argument.value;
        // An empty flag marks an argument that belongs to no flag; keydrive takes none.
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
            if (!arena::cmdline::parsePort("keydrive", flag, value, false, port, error))
                return usageError(error);
            options.port = port;
        } else if (flag == "--keys") {
            if (value == "x11")
                options.keys = KeyBackend::x11;
            else if (value == "terminal")
                options.keys = KeyBackend::terminal;
            else
                return usageError(arena::cmdline::flagError(
                    "keydrive", flag, value, "is not a key backend (x11 or terminal)"));
        } else if (flag == "--inactive") {
            options.startInactive = true;
        } else if (flag == "--select") {
            if (value == "F2" || value == "F3" || value == "F4")
                options.selectKey = virtualKey::f(value[1] - '0');
            else
                return usageError(arena::cmdline::flagError("keydrive", flag, value,
                                                            "is not a select key (F2, F3 or F4)"));
        } else if (flag == "--start") {
            if (!parseStartPlace("keydrive", flag, value, options.start, error))
                return usageError(error);
        }
    }
    // Runs after the loop, when options.start already holds what --start gave.
    if (!environmentStartPlace("keydrive", 0, options.start, error)) return usageError(error);
    return -1;
}

int keydriveMain(int argc, char** argv) {
    KeydriveOptions options;
    int code = parseKeydriveArguments(argc, argv, options);
    if (code >= 0) return code;

    std::unique_ptr<KeyState> keys;
    if (options.keys != KeyBackend::terminal) {
        keys = openDesktopKeyState(standardInput);
        // Only an explicit x11 makes a missing display an error. With no backend named, `keys`
        // stays null and programThread falls back to the terminal.
        if (!keys && options.keys == KeyBackend::x11) {
            writeErrorLine(keydriveMessages().noDisplay);
            return exitCode::cannotConnect;
        }
    }
    // All requests come from this one worker thread.
    int result = exitCode::done;
    // std::thread copies its arguments, so the wrappers are needed to share these locals. The
    // references stay valid because the join comes before this function returns, and it also makes
    // reading `result` free of a race.
    std::thread worker(programThread, std::cref(options), std::ref(keys), std::ref(result));
    worker.join();
    return result;
}

} // namespace arena::keydrive
