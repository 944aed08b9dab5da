/*
 * Loads a world file through the world library and copies its drawable shapes, coordinate by
 * coordinate, into a WorldPicture.
 */
#include "worldpicture.h"

#include "worldfile.h"

namespace arena::view {

bool loadWorldPicture(const std::string& path, WorldPicture& picture, std::string& error) {
    arena::world::Layout read;
    // On failure `picture` keeps what it held: the result is built in `drawn` and moved over only
    // at the end.
    if (!arena::world::loadWorld(path, read, error)) return false;
    WorldPicture drawn;
    if (read.boundary) {
        const arena::world::Box& b = *read.boundary;
        drawn.boundary = {b.xmin, b.ymin, b.xmax, b.ymax};
    }
    for (const arena::world::Segment& wall : read.walls)
        drawn.walls.push_back({wall.x1, wall.y1, wall.x2, wall.y2});
    for (const arena::world::Circle& circle : read.circles)
        drawn.circles.push_back({circle.x, circle.y, circle.r});
    for (const arena::world::Box& box : read.boxes)
        drawn.boxes.push_back({box.xmin, box.ymin, box.xmax, box.ymax});
    picture = std::move(drawn);
    return true;
}

} // namespace arena::view
