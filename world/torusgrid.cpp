/*
 * Picks the torus side by counting upward, testing primes by trial division.
 */
#include "torusgrid.h"

namespace arena::world {

namespace {
bool isPrime(uint32_t v) {
    for (uint32_t d = 2; d * d <= v; ++d)
        if (v % d == 0) return false;
    return v >= 2;
}
} // namespace

uint32_t torusSide(size_t count) {
    uint32_t side = 5;
    // With count 10 the square must reach 40, so 7 is taken.
    while (static_cast<size_t>(side) * side < 4 * count || !isPrime(side))
        ++side;
    return side;
}

} // namespace arena::world
