/*
 * Turns robots, stored places and the world's shapes into Canvas calls, with a ViewTransform
 * mapping each world coordinate to a pixel as v * scale + origin. Live robots enter through
 * SnapshotDrawing::draw and stored ones through drawPlaces, and both paths end in drawRobot. The
 * canvas keeps its pen and brush between calls, so the functions that paint shapes set their
 * colours first. SnapshotDrawing carries state from one robot to the next, so its calls must
 * follow the order in which the robots arrive.
 */
#include "drawing.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "numbertext.h"

namespace arena::view {

// Uses the fixed drawScale and drawOrigin, so zooming a ViewTransform has no effect on it.
int pixelOf(double v) {
    return truncToInt(v * static_cast<double>(drawScale) + drawOrigin);
}

int ViewTransform::pixelX(double v) const {
    return truncToInt(v * scale + originX);
}

int ViewTransform::pixelY(double v) const {
    return truncToInt(v * scale + originY);
}

// Zooms while the point under (x, y) stays put. With scale 20, originX 100 and x = 140 the world
// point is 2; a factor of 2, if the limits allow it, gives scale 40 and originX 60, and 2 * 40 +
// 60 is 140 again. At a limit the scale stops changing, and so does the origin.
void ViewTransform::zoomAbout(double x, double y, double factor) {
    double next = std::clamp(scale * factor, minScale, maxScale);
    // The world point under (x, y) before and after stays the same.
    double worldX = (x - originX) / scale, worldY = (y - originY) / scale;
    // Only now may the scale change: the world point above needs the old one, the origins below
    // the new one.
    scale = next;
    originX = x - worldX * scale;
    originY = y - worldY * scale;
}

void drawRobot(float x, float y, float heading, uint8_t red, uint8_t green, uint8_t blue,
               Canvas& canvas, float radius, const ViewTransform& view) {
    canvas.setBrushColor(canvasColor(red, green, blue));
    canvas.setPenColor(colorBlack);
    // The corners come from the float sums, as the robot's position is a float.
    canvas.ellipse(view.pixelX(x - radius), view.pixelY(y - radius), view.pixelX(x + radius),
                   view.pixelY(y + radius));
    // Drawn after the disc, which would otherwise cover it. The line is one world unit long
    // whatever the radius; heading 0 points to +x, and a positive angle turns towards +y, which is
    // down on an image.
    canvas.moveTo(view.pixelX(x), view.pixelY(y));
    double h = heading;
    canvas.lineTo(view.pixelX(x + std::cos(h)), view.pixelY(y + std::sin(h)));
}

void drawRobotRecord(const robotProperties& robot, Canvas& canvas, const ViewTransform& view) {
    // Keeps the lowest 8 bits, so 300 becomes 44 and -1 becomes 255; values are wrapped, not
    // clamped.
    auto low8 = [](int32_t component) { return static_cast<uint8_t>(component & 0xFF); };
    drawRobot(robot.positionX, robot.positionY, robot.rotation, low8(robot.colorR),
              low8(robot.colorG), low8(robot.colorB), canvas, static_cast<float>(robot.drawRadius),
              view);
}

void drawRobotId(const robotProperties& robot, Canvas& canvas, const ViewTransform& view) {
    canvas.centredText(view.pixelX(robot.positionX), view.pixelY(robot.positionY),
                       std::to_string(robot.robotId));
}

void drawSceneRobot(const robotProperties& robot, Canvas& canvas, const Scene& scene) {
    auto low8 = [](int32_t component) { return static_cast<uint8_t>(component & 0xFF); };
    drawRobot(robot.positionX, robot.positionY, robot.rotation, low8(robot.colorR),
              low8(robot.colorG), low8(robot.colorB), canvas,
              scene.discRadius(static_cast<float>(robot.drawRadius)), scene.view);
    // The id comes last so that the disc does not hide it.
    if (scene.showIds) drawRobotId(robot, canvas, scene.view);
}

void clearDrawing(Canvas& canvas) {
    canvas.setBrushColor(colorWhite);
    canvas.setPenColor(colorBlack);
    // The right and bottom edges are exclusive, so this covers the whole canvas. The black pen
    // leaves a frame one pixel wide around the white.
    canvas.rectangle(0, 0, canvas.width(), canvas.height());
}

// Later shapes cover earlier ones: boundary, boxes, circles, then walls.
void drawWorld(const WorldPicture& world, Canvas& canvas, const ViewTransform& view) {
    const CanvasColor grey = canvasColor(128, 128, 128);
    canvas.setPenColor(grey);
    canvas.setBrushColor(canvasColor(224, 224, 224));
    auto line = [&](double x1, double y1, double x2, double y2) {
        canvas.moveTo(view.pixelX(x1), view.pixelY(y1));
        canvas.lineTo(view.pixelX(x2), view.pixelY(y2));
        // lineTo leaves out its end, so a step of one pixel to the right paints just (x2, y2). A
        // wall that shrinks to a single pixel still shows.
        canvas.lineTo(view.pixelX(x2) + 1, view.pixelY(y2)); // the end pixel too
    };
    if (world.boundary) {
        auto [x1, y1, x2, y2] = *world.boundary;
        line(x1, y1, x2, y1);
        line(x2, y1, x2, y2);
        line(x2, y2, x1, y2);
        line(x1, y2, x1, y1);
    }
    // The added 1 makes up for the exclusive right and bottom edges, so the pixel of the far
    // corner is covered too.
    for (const auto& box : world.boxes)
        canvas.rectangle(view.pixelX(box[0]), view.pixelY(box[1]), view.pixelX(box[2]) + 1,
                         view.pixelY(box[3]) + 1);
    for (const auto& circle : world.circles)
        canvas.ellipse(view.pixelX(circle[0] - circle[2]), view.pixelY(circle[1] - circle[2]),
                       view.pixelX(circle[0] + circle[2]) + 1,
                       view.pixelY(circle[1] + circle[2]) + 1);
    for (const auto& wall : world.walls)
        line(wall[0], wall[1], wall[2], wall[3]);
    canvas.setPenColor(colorBlack);
}

void clearScene(Canvas& canvas, const Scene& scene) {
    clearDrawing(canvas);
    if (!scene.world.empty()) drawWorld(scene.world, canvas, scene.view);
}

// Paints over what is there; clearing is left to the caller.
void drawPlaces(const std::vector<RobotPlace>& places, Canvas& canvas, const Scene& scene) {
    for (const RobotPlace& place : places) {
        drawRobot(place.x, place.y, place.heading, place.red, place.green, place.blue, canvas,
                  scene.discRadius(place.radius), scene.view);
        if (scene.showIds) {
            // drawRobotId takes a full record, so a temporary one carries the id and the position.
            robotProperties robot;
            robot.robotId = place.id;
            robot.positionX = place.x;
            robot.positionY = place.y;
            robot.drawRadius = static_cast<int32_t>(place.radius);
            drawRobotId(robot, canvas, scene.view);
        }
    }
}

void SnapshotDrawing::draw(const robotProperties& robot, bool afterPause, bool memoryOn,
                           Canvas& canvas, const Scene& scene) {
    // Testing started_ first means lastId_ is not consulted before a robot has set it.
    bool starts = !started_ || startsNewSnapshot(robot.robotId, lastId_, afterPause);
    if (starts) {
        // The finished snapshot moves to previous_, and current_ takes over the old storage to be
        // emptied and refilled.
        if (started_) previous_.swap(current_);
        current_.clear();
        // With memory on, earlier snapshots stay visible under the new one.
        if (!memoryOn) clearScene(canvas, scene);
    }
    started_ = true;
    lastId_ = robot.robotId;
    ++drawn_;
    auto low8 = [](int32_t component) { return static_cast<uint8_t>(component & 0xFF); };
    current_.push_back({robot.robotId, robot.positionX, robot.positionY, robot.rotation,
                        low8(robot.colorR), low8(robot.colorG), low8(robot.colorB),
                        static_cast<float>(robot.drawRadius)});
    drawSceneRobot(robot, canvas, scene);
}

ViewTransform fitView(const std::vector<RobotPlace>& places, int width, int height) {
    ViewTransform view;
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (const RobotPlace& place : places) {
        // A single NaN or infinite position would otherwise spoil the bounds for all the robots.
        if (!std::isfinite(place.x) || !std::isfinite(place.y)) continue;
        minX = std::min<double>(minX, place.x);
        maxX = std::max<double>(maxX, place.x);
        minY = std::min<double>(minY, place.y);
        maxY = std::max<double>(maxY, place.y);
    }
    // The bounds are still inverted when no place was finite, and the default view is returned.
    if (minX > maxX) return view;
    // Besides leaving room at the edges, this keeps the spans at 4 or more, so a lone robot causes
    // no division by zero.
    const double margin = 2;
    minX -= margin;
    minY -= margin;
    maxX += margin;
    maxY += margin;
    // The smaller ratio fits both directions; the origins then put the middle of the bounds at the
    // middle of the picture.
    double scale = std::min(width / (maxX - minX), height / (maxY - minY));
    view.scale = std::clamp(scale, minScale, maxScale);
    view.originX = width / 2.0 - (minX + maxX) / 2 * view.scale;
    view.originY = height / 2.0 - (minY + maxY) / 2 * view.scale;
    return view;
}

} // namespace arena::view
