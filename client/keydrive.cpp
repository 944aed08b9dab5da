// The keyboard tele-operation program.

#include "keydrive.h"

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <thread>

#include "numbertext.h"
#include "robot.h"

namespace {

constexpr auto activePause = std::chrono::milliseconds(25);
// An inactive client only watches the function keys; a short pause keeps it
// from spinning a processor core (and, with X11, the display server) on
// back-to-back keymap queries.
constexpr auto inactivePause = std::chrono::milliseconds(10);

const char* const usage =
    "Usage: keydrive [--name NAME] [--host HOST] [--port PORT] [--keys x11|terminal]\n"
    "Drives one robot of the arena server from the keyboard.\n"
    "\n"
    "  --name NAME     robot name sent at registration (default Velotar)\n"
    "  --host HOST     server host name or IPv4 address (default localhost)\n"
    "  --port PORT     server robot port, 1 to 65535 (default 1111)\n"
    "  --keys BACKEND  where key states come from: x11 (the keymap of the display\n"
    "                  in DISPLAY, machine-wide) or terminal (key sequences on\n"
    "                  standard input). Default: x11 when a display opens,\n"
    "                  otherwise terminal.\n"
    "  --help          this text\n"
    "\n"
    "Keys: arrows drive, space puts the robot back to the origin; F2 selects the\n"
    "client of robot 0, F3 that of robot 1, F4 all others, any other function\n"
    "key deselects.\n"
    "\n"
    "The terminal backend only approximates the keyboard: a terminal sends no key\n"
    "releases, so a key counts as down for a moment after its last sequence; it\n"
    "repeats only the last key held, and chords such as Up+Left are lost.\n";

int usageError(const std::string& text) {
    std::cerr << "keydrive: " << text << "\n" << usage;
    return 2;
}

int saturate(int64_t value) {
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

void programThread(const KeydriveOptions& options, std::unique_ptr<KeyState>& keys) {
    setDefaults();
    if (options.name) robotName = *options.name;
    if (options.host) serverName = *options.host;
    if (options.port) serverPort = *options.port;
    if (!connectToServer()) return;
    std::cout << "Program is running..." << std::endl;
    if (!keys) keys = openTerminalKeyState(standardInput);
    keyboardProgram(*keys);
    std::cout << "Program finished..." << std::endl;
    stopClient();
}

} // namespace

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

int selectKeyFor(int robotNumber) {
    if (robotNumber == 0) return virtualKey::f(2);
    if (robotNumber == 1) return virtualKey::f(3);
    return virtualKey::f(4);
}

void keyboardProgram(KeyState& keys) {
    std::cout << "Zadjete barvu robota (RGB): " << std::flush;
    setColor(255, saturate(255 - int64_t{16} * getMyId()), 0);
    std::cout << "Zadejte pocatecni souradnice robota: " << std::flush;
    setPosition(0, 0);
    bool active = true;
    const int selectKey = selectKeyFor(getMyId());

    for (;;) {
        keys.refresh();
        if (keys.isDown(selectKey)) {
            active = true;
            setColor(255, 255, 0);
        }
        bool otherFunctionKey = false;
        for (int key = virtualKey::f1; key <= virtualKey::f24; ++key)
            if (key != selectKey && keys.isDown(key)) otherFunctionKey = true;
        if (otherFunctionKey) {
            active = false;
            setColor(0, 255, 255);
        }
        if (!active) {
            std::this_thread::sleep_for(inactivePause);
            continue;
        }
        if (keys.isDown(virtualKey::space)) setPosition(0, 0);
        bool up = keys.isDown(virtualKey::up);
        bool down = keys.isDown(virtualKey::down);
        bool left = keys.isDown(virtualKey::left);
        bool right = keys.isDown(virtualKey::right);
        MotorPowers powers = arrowPowers(up, down, left, right);
        setMotors(powers.left, powers.right);
        std::cout << '\r' << floatToString(distanceFromRobot(0)) << std::flush;
        std::this_thread::sleep_for(activePause);
    }
}

int parseKeydriveArguments(int argc, char** argv, KeydriveOptions& options) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << usage;
            return 0;
        }
        std::string value;
        std::string flag = arg;
        size_t equals = arg.find('=');
        if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
            flag = arg.substr(0, equals);
            value = arg.substr(equals + 1);
        } else if (arg == "--name" || arg == "--host" || arg == "--port" || arg == "--keys") {
            if (i + 1 >= argc) return usageError(arg + " needs a value");
            value = argv[++i];
        }
        if (flag == "--name") {
            options.name = value;
        } else if (flag == "--host") {
            options.host = value;
        } else if (flag == "--port") {
            bool digits = !value.empty() && value.size() <= 5 &&
                          value.find_first_not_of("0123456789") == std::string::npos;
            int port = digits ? std::stoi(value) : 0;
            if (port < 1 || port > 65535) return usageError("bad port: " + value);
            options.port = port;
        } else if (flag == "--keys") {
            if (value == "x11")
                options.keys = KeyBackend::x11;
            else if (value == "terminal")
                options.keys = KeyBackend::terminal;
            else
                return usageError("unknown key backend: " + value);
        } else {
            return usageError("unknown argument: " + arg);
        }
    }
    return -1;
}

int keydriveMain(int argc, char** argv) {
    KeydriveOptions options;
    int exitCode = parseKeydriveArguments(argc, argv, options);
    if (exitCode >= 0) return exitCode;

    std::unique_ptr<KeyState> keys;
    if (options.keys != KeyBackend::terminal) {
        keys = openDesktopKeyState();
        if (!keys && options.keys == KeyBackend::x11) {
            std::cerr << "keydrive: cannot open the X display" << std::endl;
            return 1;
        }
    }
    // All requests come from this one worker thread.
    std::thread worker(programThread, std::cref(options), std::ref(keys));
    worker.join();
    return 0;
}
