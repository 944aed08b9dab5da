// A fixed run of the simulation core written as the animation script, with no
// clock and no thread: the same bytes on every platform unless the platforms'
// arithmetic differs. Robots drive straight, pivot on one wheel, turn on the
// spot and on arcs of several radii, forwards and backwards, with their powers
// changed every few hundred ticks, so headings sweep many turns.
//   scriptreplay PATH [TICKS]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "commands.h"
#include "exportframe.h"
#include "world.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: scriptreplay PATH [TICKS]\n");
        return 2;
    }
    long ticks = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 6000;
    arena::OwnedFile file = arena::writeScriptHeader(argv[1]);
    if (!file) {
        std::fprintf(stderr, "scriptreplay: cannot write %s\n", argv[1]);
        return 1;
    }
    const int powers[][2] = {{100, 100}, {100, 0},   {0, -100}, {100, -100}, {-60, 60}, {90, 30},
                             {-90, -30}, {127, 120}, {15, 127}, {-127, 40},  {55, 54},  {-3, 2}};
    const int robots = static_cast<int>(sizeof powers / sizeof powers[0]);
    arena::World world;
    for (int id = 0; id < robots; ++id) {
        arena::executeCommand(world, id, "connect", "robot" + std::to_string(id));
        // Far apart, so that none collides.
        world.robots[id].positionX = static_cast<float>(id) * 100;
        world.robots[id].positionY = static_cast<float>(id % 3) * 100;
    }
    arena::TableCopy lastRobots = arena::TableCopy::of(world.robots);
    int actualTime = 0;
    for (long tick = 0; tick < ticks; ++tick) {
        if (tick % 350 == 0) {
            for (int id = 0; id < robots; ++id) {
                // Each robot moves on to the next power pair in turn.
                const int* pair = powers[(id + tick / 350) % robots];
                arena::executeCommand(world, id, "setLeftMotor", std::to_string(pair[0]));
                arena::executeCommand(world, id, "setRightMotor", std::to_string(pair[1]));
            }
        }
        arena::simulationTick(world);
        // One frame every second tick, as the export's 100 ms against the 50 ms tick.
        if (tick % 2 == 1) arena::writeFrame(file.get(), world.robots, actualTime, lastRobots);
    }
    arena::writeScriptEnding(file.get());
    return 0;
}
