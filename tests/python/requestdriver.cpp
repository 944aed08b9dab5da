// Drives the C++ robot library through a list of calls given on the command
// line, so that a test can compare its requests with another client's against
// the same scripted peer. Usage: robot_request_driver PORT CALL[:ARG...] ...
// Each call's result is written as a line "= VALUE" (floats with 9 digits).

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "robot.h"

namespace {

// Keeps empty pieces and always returns at least one part, so run() can read call[0].
// "setMotors:10:-5" gives "setMotors", "10" and "-5"; an argument cannot itself contain a colon.
std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at = text.find(':'); at != std::string::npos; at = text.find(':', start)) {
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    parts.push_back(text.substr(start));
    return parts;
}

void result(const std::string& value) {
    std::cout << "= " << value << '\n';
}

void result(int value) {
    result(std::to_string(value));
}

// Has its own name because a bool passed to result() would promote to the int overload and print 1
// instead of true.
void resultBool(bool value) {
    result(value ? "true" : "false");
}

// Nine significant digits are enough to tell any two different floats apart, so equal text means
// equal values. Passing the float to result() would convert it to int and lose the fraction.
void resultFloat(float value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    result(text);
}

// Makes one call and then writes exactly one result line, "none" where there is no value;
// setServos makes two library calls under one line. An unknown name returns false and writes
// nothing. Missing arguments make call.at() throw, which main() does not catch, so each call needs
// its full argument count.
bool run(const std::vector<std::string>& call) {
    // Text that is not a number becomes 0 here, without an error.
    auto arg = [&](size_t i) { return std::atoi(call.at(i).c_str()); };
    auto real = [&](size_t i) { return std::strtof(call.at(i).c_str(), nullptr); };
    const std::string& name = call[0];
    if (name == "goStraight")
        goStraight(arg(1), arg(2)), result("none");
    else if (name == "turn")
        turn(arg(1), arg(2)), result("none");
    else if (name == "steer")
        steer(arg(1), arg(2)), result("none");
    else if (name == "regulateLeft")
        resultBool(regulateLeft(arg(1)));
    else if (name == "regulateRight")
        resultBool(regulateRight(arg(1)));
    else if (name == "regulateBoth")
        resultBool(regulateBoth(arg(1), arg(2)));
    else if (name == "setMotors")
        setMotors(arg(1), arg(2)), result("none");
    else if (name == "stopLeftMotor")
        stopLeftMotor(), result("none");
    else if (name == "stopRightMotor")
        stopRightMotor(), result("none");
    else if (name == "readLeftEncoder")
        result(readLeftEncoder());
    else if (name == "readRightEncoder")
        result(readRightEncoder());
    else if (name == "setPosition")
        resultBool(setPosition(real(1), real(2)));
    else if (name == "setRotation")
        resultBool(setRotation(real(1)));
    else if (name == "ledToggle")
        ledToggle(), result("none");
    else if (name == "setColor")
        setColor(arg(1), arg(2), arg(3)), result("none");
    else if (name == "setServos")
        setLeftServo(arg(1)), setRightServo(arg(2)), result("none");
    else if (name == "getSensorValue")
        result(getSensorValue(arg(1)));
    else if (name == "distanceFromRobot")
        resultFloat(distanceFromRobot(arg(1)));
    else if (name == "angleFromRobot")
        resultFloat(angleFromRobot(arg(1)));
    else if (name == "numberOfRobots")
        result(numberOfRobots());
    else if (name == "getMyId")
        result(getMyId());
    else if (name == "amIAlive")
        resultBool(amIAlive());
    else if (name == "isStartButtonPressed")
        resultBool(isStartButtonPressed());
    else if (name == "lockstep")
        setLockstep(true), result("none");
    else if (name == "step")
        result(stepSimulation(arg(1)));
    else if (name == "busyWait")
        busyWait(static_cast<unsigned>(arg(1))), result("none");
    else
        return false;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: robot_request_driver PORT CALL[:ARG...] ...\n";
        return 2;
    }
    // These are globals of the library, so they are set before connectToServer() runs.
    robotName = "Velotar";
    serverName = "127.0.0.1";
    serverPort = std::atoi(argv[1]);
    if (!connectToServer()) return 1;
    // Calls run in the order given. An unknown one ends the program with 2, but those before it
    // have already run and printed; a failed connection gives 1 instead.
    for (int i = 2; i < argc; ++i) {
        if (!run(split(argv[i]))) {
            std::cerr << "robot_request_driver: unknown call '" << argv[i] << "'\n";
            return 2;
        }
    }
    stopClient();
    return 0;
}
