#pragma once
// A world: an optional boundary, static obstacles, start places and the sensor
// layout, as read from a world file. Positions in arena length units (the
// wheel track is 1.0), headings in radians.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace arena::world {

// A wall: the line segment from (x1, y1) to (x2, y2), of non-zero length.
struct Segment {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};
// A solid disc of radius r > 0 about (x, y).
struct Circle {
    double x = 0, y = 0, r = 0;
};
// A solid axis-aligned box, xmin < xmax and ymin < ymax; also the boundary's shape.
struct Box {
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
};
// Where "connect" puts a robot: position and heading.
struct Pose {
    float x = 0, y = 0, heading = 0;
};

// What touching a wall or an obstacle does to a robot.
enum class WallContact {
    stop,      // the robot stays at its last place that does not touch
    eliminate, // the robot is eliminated and parked, as in a collision
};

// Eight proximity sensors, each a ray from the robot's centre.
struct SensorLayout {
    // Bearing of sensor i in degrees: 0 ahead, positive towards growing heading.
    double bearingsDeg[8] = {17, 49, 90, 150, -150, -90, -49, -17};
    // Free distance from the body's edge at which a reading falls to 0; > 0.
    double range = 2.0;
    // Standard deviation of the Gaussian noise added to a hit's distance,
    // arena units; 0 gives exact readings.
    double noise = 0.0;
    // Seed of the noise; equal seeds give equal noise.
    uint64_t seed = 1;
};

// A loaded world: a plain struct of shapes. A world with nothing in it (the
// value of Layout{}) has no obstacles, every start at the origin and the
// default sensors.
struct Layout {
    std::optional<Box> boundary; // counts as four walls; robots may still be outside
    std::vector<Segment> walls;
    std::vector<Circle> circles;
    std::vector<Box> boxes;
    std::map<int, Pose> startsById;
    std::map<std::string, Pose> startsByName;
    WallContact wallContact = WallContact::stop;
    SensorLayout sensors;

    // The start place of robot `id` registering as `name`: an id entry wins
    // over a name entry; the origin, heading 0, when neither exists.
    Pose startFor(int id, const std::string& name) const;
    // The boundary's four sides as walls (none without a boundary).
    std::vector<Segment> boundaryWalls() const;
};

// Reads the world file `path`, a regular file of at most 64 MiB
// (arena::maxWorldFileBytes) holding one JSON object: a key given twice in
// one object, anything but white space after the object, a NUL byte and
// nesting deeper than 100 levels are refused. On failure returns false,
// leaves `out` alone and sets `error` to one line naming the file and the
// reason ("is a directory"), the line and column, or the JSON path and what
// was expected.
bool loadWorld(const std::string& path, Layout& out, std::string& error);
// The same for a text already read; `name` stands for the file in messages.
bool parseWorld(const std::string& text, const std::string& name, Layout& out, std::string& error);

} // namespace arena::world
