// Twenty ticks at full power from the origin: the robot ends ahead of it.
#include <arena/simulation.h>

#include <cstdio>

int main() {
    arena::Simulation sim;
    sim.addRobot(arena::StartPlace{0, 0, 0});
    int32_t powers[2] = {127, 127};
    float state[arena::state::fields];
    sim.step(powers, 20, state);
    std::printf("x %g after %lld ticks\n", state[arena::state::x], static_cast<long long>(sim.ticks()));
    return state[arena::state::x] > 5 && state[arena::state::y] == 0 ? 0 : 1;
}
