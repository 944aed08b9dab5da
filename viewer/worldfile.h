#pragma once
// The drawn parts of a world file (docs/world.md), read with the world library
// the server uses: boundary, walls, circles and boxes. Start places, wall
// contact and sensors are the server's and are not drawn.

#include <string>

#include "worldpicture.h"

// False with `error` set to one line naming the file and the line and column or
// the JSON path of what is wrong.
bool loadWorldPicture(const std::string& path, WorldPicture& world, std::string& error);
