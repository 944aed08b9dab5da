#pragma once
// Robots on the drawing surface: world units to pixels, the robot's disc and
// heading line, and the wipe of the whole surface.

#include <cstdint>

#include "canvas.h"

// Pixels per world length unit.
constexpr float drawScale = 10.0f;
// The pixel of the world origin on both axes; y grows downwards.
constexpr double drawOrigin = 400.0;

// trunc(v * drawScale + drawOrigin), toward zero, saturating at the int range
// (NaN gives 0) so that any position a client sets maps to some pixel.
int pixelOf(double v);

// A disc of the robot's colour with a black outline over the box
// (P(x - radius), P(y - radius))..(P(x + radius), P(y + radius)), then a black
// line from the centre one world unit along the heading (radians, 0 = +x,
// growing clockwise on the screen). Leaves the pen at the heading point.
void drawRobot(float x, float y, float heading, uint8_t red, uint8_t green, uint8_t blue,
               Canvas& canvas, float radius);

// Wipes the whole surface white with a one-pixel black frame.
void clearDrawing(Canvas& canvas);
