// Drives the robot round a square with encoder-regulated moves, blinking the
// LED at every corner.
//
//   drivesquare [HOST [PORT]]      (default localhost 1111)

#include <cstdio>
#include <cstdlib>

#include "robot.h"

int main(int argc, char** argv) {
    setDefaults();
    if (argc > 1) serverName = argv[1];
    if (argc > 2) serverPort = std::atoi(argv[2]);
    if (!connectToServer()) return 1;

    setColor(0, 128, 255);
    const int side = 3000; // encoder counts: 3 length units
    const int speed = 40;  // motor power, 127 is full scale
    // amount * 70 / 6 counts: 787 per wheel, a quarter turn in place. turn
    // stops the motors as the wheels reach their targets, and the robot
    // coasts on a little further.
    const int quarter = 135;
    for (int corner = 0; corner < 4 && amIAlive(); ++corner) {
        goStraight(side, speed);
        busyWait(500000); // let the robot coast to a stop
        ledToggle();
        turn(quarter, turnInPlace);
        std::printf("corner %d: encoders %d %d\n", corner + 1, readLeftEncoder(),
                    readRightEncoder());
    }
    ledOff();
    stopClient();
    return 0;
}
