// Links the whole interface; runs only the parts that need no server. Both
// header names work: <robot.h> for existing programs, <arena/robot.h>.
#include <arena/robot.h>
#include <robot.h>

int main(int argc, char**) {
    if (argc > 99) return startClient() && stopClient() ? 0 : 1;
    arena::Robot robot;
    robot.setQuiet(true);
    if (robot.getMyId() != 0 || robot.lastError() != arena::Error::notConnected) return 1;
    return limitValue(200, powerLimit, -powerLimit) == 80 && absValue(-5) == 5 ? 0 : 1;
}
