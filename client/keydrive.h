#pragma once
// keydrive: drives one robot from the keyboard and shows its distance from
// robot 0. Several clients on one machine share the keyboard: F2 selects the
// client of robot 0, F3 that of robot 1, F4 every other client.

#include <optional>
#include <string>

#include "keystate.h"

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
};

// Reads the command line. Returns -1 to go on, otherwise the exit code
// (after --help, or a usage error written to standard error).
int parseKeydriveArguments(int argc, char** argv, KeydriveOptions& options);

// Drives the connected robot from `keys` for ever.
void keyboardProgram(KeyState& keys);

// The whole program; returns its exit code.
int keydriveMain(int argc, char** argv);
