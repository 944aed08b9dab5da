#pragma once
// keydrive: drives one robot from the keyboard and shows its distance from
// robot 0. Several clients on one machine share the keyboard: F2 selects the
// client of robot 0, F3 that of robot 1, F4 every other client, unless
// --select names the key.

#include <optional>
#include <string>

#include "keystate.h"
#include "startplace.h"

namespace arena::keydrive {

struct MotorPowers {
    int left = 0;
    int right = 0;
    bool operator==(const MotorPowers&) const = default;
};

// The key map: motor powers for the four arrow states.
MotorPowers arrowPowers(bool up, bool down, bool left, bool right);

// The key that makes the client of robot `robotNumber` the active one.
int selectKeyFor(int robotNumber);

enum class KeyBackend { automatic, x11, terminal };

struct KeydriveOptions {
    std::optional<std::string> name;
    std::optional<std::string> host;
    std::optional<int> port;
    KeyBackend keys = KeyBackend::automatic;
    StartPlace start;
    bool startInactive = false; // --inactive: wait for the select key before driving
    int selectKey = 0;          // --select F2|F3|F4: that key; 0 picks it by robot id
};

// Exit codes of keydrive (and of the example programs).
namespace exitCode {
inline constexpr int done = 0;           // quit key, or --help
inline constexpr int cannotConnect = 1;  // no connection or registration; no X display
inline constexpr int badArguments = 2;   // a bad flag or value
inline constexpr int connectionLost = 3; // the server went away mid-run
} // namespace exitCode

// Reads the command line. Returns -1 to go on, otherwise the exit code
// (after --help, or a usage error written to standard error).
int parseKeydriveArguments(int argc, char** argv, KeydriveOptions& options);

enum class KeyboardEnd { quit, connectionLost, noStartPlace };

// How keyboardProgram starts: where the robot goes, whether it drives at once
// (as designed) and which key selects it (0: selectKeyFor its id).
struct KeyboardSetup {
    StartPlace start;
    bool startInactive = false;
    int selectKey = 0;
    bool startPrompt = true; // write the start place prompt (no --start given)
};

// Drives the connected robot from `keys` until the quit key or until the
// connection is lost. The robot is set up at `setup.start`, and space returns
// it there.
KeyboardEnd keyboardProgram(KeyState& keys, const KeyboardSetup& setup = {});

// The whole program; returns its exit code.
int keydriveMain(int argc, char** argv);

} // namespace arena::keydrive
