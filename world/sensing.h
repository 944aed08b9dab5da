#pragma once
// What the robots sense of a world and of each other, fast: eight proximity
// rays per robot, and whether a robot's body touches a wall or an obstacle.
// Pure functions of the robots' places and the world; the plain definitions
// they equal are in plainsensing.h, the geometry in geometry.h.

#include <cstdint>
#include <memory>
#include <vector>

#include "geometry.h"
#include "plainsensing.h"
#include "worldfile.h"

namespace arena::world {

// The sensors and the wall contact on spatial grids: the static shapes on a
// grid built once, the robots on a grid built at every call of readings().
// One instance serves one thread at a time.
class Sensing {
  public:
    explicit Sensing(Layout world);
    ~Sensing();
    Sensing(Sensing&&) noexcept;
    Sensing& operator=(Sensing&&) noexcept;

    const Layout& world() const;

    // plainReadings, on the grids.
    void readings(const std::vector<Body>& bodies, uint64_t tick, std::vector<Readings>& out);
    // plainClearance, on the grid.
    double clearance(double x, double y, double limit) const;

    // A body at (x, y) touches a wall or an obstacle.
    bool touches(float x, float y) const { return clearance(x, y, bodyRadius) < bodyRadius; }
    // A move from (fromX, fromY) to (toX, toY) is refused when the wall
    // contact is "stop": the new place touches and lies deeper in than the
    // old one (so a robot that starts touching can still back away), and
    // when the new place is not finite (its clearance says nothing of it),
    // so that a held robot keeps a finite place.
    bool blocks(float fromX, float fromY, float toX, float toY) const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace arena::world
