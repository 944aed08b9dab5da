#pragma once
// The fixed parts of a world as the viewer draws them under the robots: a
// boundary, walls (line segments), circles and axis-aligned boxes, in world
// units. The stream does not carry them; they come from the world file.

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace arena::view {

struct WorldPicture {
    std::optional<std::array<double, 4>> boundary; // xmin, ymin, xmax, ymax
    std::vector<std::array<double, 4>> walls;      // x1, y1, x2, y2
    std::vector<std::array<double, 3>> circles;    // x, y, r
    std::vector<std::array<double, 4>> boxes;      // xmin, ymin, xmax, ymax

    bool empty() const { return !boundary && walls.empty() && circles.empty() && boxes.empty(); }
};

// The drawn parts of a world file (docs/world.md), read with the world library
// the server uses; start places, wall contact and sensors are not drawn. False
// with `error` set to one line naming the file and the line and column or the
// JSON path of what is wrong.
bool loadWorldPicture(const std::string& path, WorldPicture& world, std::string& error);

} // namespace arena::view
