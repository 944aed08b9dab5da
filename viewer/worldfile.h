#pragma once
// Reading the drawn parts of a world file (JSON): "boundary" [xmin, ymin, xmax,
// ymax], "walls" [[x1, y1, x2, y2], ...], "circles" [[x, y, r], ...] and
// "boxes" [[xmin, ymin, xmax, ymax], ...]; every key optional, other keys
// (start places, sensors) are the server's and are not looked at here.

#include <string>

#include "worldpicture.h"

// False with `error` set to one line naming the file and the line and column or
// the JSON path of what is wrong.
bool loadWorldPicture(const std::string& path, WorldPicture& world, std::string& error);
