#include "drawing.h"

#include <cmath>

#include "numbertext.h"

int pixelOf(double v) {
    return truncToInt(v * static_cast<double>(drawScale) + drawOrigin);
}

void drawRobot(float x, float y, float heading, uint8_t red, uint8_t green, uint8_t blue,
               Canvas& canvas, float radius) {
    canvas.setBrushColor(canvasColor(red, green, blue));
    canvas.setPenColor(colorBlack);
    // The corners come from the float sums, as the robot's position is a float.
    canvas.ellipse(pixelOf(x - radius), pixelOf(y - radius), pixelOf(x + radius),
                   pixelOf(y + radius));
    canvas.moveTo(pixelOf(x), pixelOf(y));
    double h = heading;
    canvas.lineTo(pixelOf(x + std::cos(h)), pixelOf(y + std::sin(h)));
}

void clearDrawing(Canvas& canvas) {
    canvas.setBrushColor(colorWhite);
    canvas.setPenColor(colorBlack);
    canvas.rectangle(0, 0, canvas.width(), canvas.height());
}
