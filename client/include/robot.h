#pragma once
// Control programs written for the single robot interface include <robot.h>;
// the interface itself lives in <arena/robot.h>.
#include <arena/robot.h>
