#pragma once
// Robots on the drawing surface: world units to pixels, the robot's disc and
// heading line, the wipe of the whole surface, and the rule of when the live
// view wipes.

#include <cstdint>
#include <vector>

#include "canvas.h"
#include "robotrecord.h"
#include "worldpicture.h"

namespace arena::view {

// Pixels per world length unit.
constexpr float drawScale = 10.0f;
// The pixel of the world origin on both axes; y grows downwards.
constexpr double drawOrigin = 400.0;

// trunc(v * drawScale + drawOrigin), toward zero, saturating at the int range
// (NaN gives 0) so that any position a client sets maps to some pixel.
int pixelOf(double v);

// World units to pixels: P(v) = trunc(v * scale + origin) on each axis. The
// default is the designed view (10 pixels per unit, origin at (400, 400)).
struct ViewTransform {
    double scale = drawScale;
    double originX = drawOrigin;
    double originY = drawOrigin;

    int pixelX(double v) const;
    int pixelY(double v) const;
    bool isDefault() const {
        return scale == drawScale && originX == drawOrigin && originY == drawOrigin;
    }
    // Zooms by `factor` keeping the world point under pixel (x, y) in place.
    void zoomAbout(double x, double y, double factor);
    // Moves the picture by (dx, dy) pixels.
    void pan(double dx, double dy) {
        originX += dx;
        originY += dy;
    }
};

// Smallest and largest zoom the window offers, pixels per unit.
constexpr double minScale = 0.01;
constexpr double maxScale = 1000.0;

// A disc of the robot's colour with a black outline over the box
// (P(x - radius), P(y - radius))..(P(x + radius), P(y + radius)), then a black
// line from the centre one world unit along the heading (radians, 0 = +x,
// growing clockwise on the screen). Leaves the pen at the heading point.
void drawRobot(float x, float y, float heading, uint8_t red, uint8_t green, uint8_t blue,
               Canvas& canvas, float radius, const ViewTransform& view = {});

// drawRobot with the robot's pose, the low 8 bits of its colour and its radius.
void drawRobotRecord(const robotProperties& robot, Canvas& canvas, const ViewTransform& view = {});

// The robot's id as text on its disc, centred on the robot's centre, so that
// it stays nearer its own robot than any other however close they stand.
void drawRobotId(const robotProperties& robot, Canvas& canvas, const ViewTransform& view = {});

// A robot body's true radius, world units; the viewers draw discs of radius 1
// by default, as designed, twice the body.
constexpr float bodyRadius = 0.5f;

// Wipes the whole surface white with a one-pixel black frame.
void clearDrawing(Canvas& canvas);

// How the window draws: the view, ids on the discs, discs of the body's true
// size instead of each record's radius, and the world under the robots. The
// default draws as designed.
struct Scene {
    ViewTransform view;
    bool showIds = false;
    bool trueSize = false;
    WorldPicture world;

    // The radius a robot of drawn radius `radius` gets.
    float discRadius(float radius) const { return trueSize ? bodyRadius : radius; }
};

// The robot as the scene draws it: its disc (of discRadius) and, when the
// scene shows ids, its id.
void drawSceneRobot(const robotProperties& robot, Canvas& canvas, const Scene& scene);

// The world's boundary and obstacles in grey, outlines only.
void drawWorld(const WorldPicture& world, Canvas& canvas, const ViewTransform& view);

// clearDrawing, then the scene's world when it has one.
void clearScene(Canvas& canvas, const Scene& scene);

// A robot as the last snapshot showed it: enough to draw it again.
struct RobotPlace {
    int32_t id;
    float x, y, heading;
    uint8_t red, green, blue;
    float radius;
};

// Draws the places as robots (with their ids when the scene says so).
void drawPlaces(const std::vector<RobotPlace>& places, Canvas& canvas, const Scene& scene);

// The live view's drawing: each record is drawn as it is cut, and the surface
// is wiped once before the first record of each snapshot unless "Memory on".
// A record starts a snapshot when its id is not greater than the previous
// record's (ids ascend within a snapshot), or when it came after a pause in the
// stream; the first record of a view always does.
class SnapshotDrawing {
  public:
    // Pause without data after which the next record starts a snapshot.
    static constexpr int pauseMs = 25;

    void draw(const robotProperties& robot, bool afterPause, bool memoryOn, Canvas& canvas,
              const Scene& scene);
    // The places of the last whole snapshot (or of the one being drawn while no
    // earlier one has ended).
    const std::vector<RobotPlace>& lastSnapshot() const {
        return previous_.empty() ? current_ : previous_;
    }
    // Records drawn over the view's life.
    uint64_t recordsDrawn() const { return drawn_; }

  private:
    bool started_ = false;
    int32_t lastId_ = 0;
    uint64_t drawn_ = 0;
    std::vector<RobotPlace> current_, previous_;
};

// The transform that frames every place (with a margin of two units) in a
// surface of the given size; the default view when there are none.
ViewTransform fitView(const std::vector<RobotPlace>& places, int width, int height);

} // namespace arena::view
