// drawRobot and clearDrawing: the exact canvas operations on a recording canvas,
// and the pixels they leave on the real image.

#include <climits>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drawing.h"
#include "robotrecord.h"
#include "viewertest.h"

using namespace arena::view;

namespace {

// Turns each drawing call into one line of text, the name and then its arguments split by spaces,
// so a test can compare both the order and the exact values. Nothing is clipped or rounded here,
// so coordinates far outside the surface show up just as drawRobot passed them. The size matches
// the designed image of 1008 by 720, which clearDrawing needs for its rectangle.
class RecordingCanvas : public Canvas {
  public:
    std::vector<std::string> operations;

    int width() const override { return 1008; }
    int height() const override { return 720; }
    void setBrushColor(CanvasColor color) override {
        add("brush", {static_cast<long long>(color)});
    }
    void setPenColor(CanvasColor color) override { add("pen", {static_cast<long long>(color)}); }
    void rectangle(int l, int t, int r, int b) override { add("rectangle", {l, t, r, b}); }
    void ellipse(int l, int t, int r, int b) override { add("ellipse", {l, t, r, b}); }
    void moveTo(int x, int y) override { add("moveTo", {x, y}); }
    void lineTo(int x, int y) override { add("lineTo", {x, y}); }

  private:
    void add(const char* name, std::initializer_list<long long> values) {
        std::string text = name;
        for (long long value : values)
            text += " " + std::to_string(value);
        operations.push_back(text);
    }
};

// Builds the expected ellipse line and must keep to the format of RecordingCanvas::add, with
// single spaces and plain decimal numbers, or the comparisons fail.
std::string box(long long l, long long t, long long r, long long b) {
    return "ellipse " + std::to_string(l) + " " + std::to_string(t) + " " + std::to_string(r) +
           " " + std::to_string(b);
}
std::string point(const char* name, long long x, long long y) {
    return std::string(name) + " " + std::to_string(x) + " " + std::to_string(y);
}

// The expected calls for one robot position and heading. An empty optional means that the test
// does not compare that call's arguments; the call itself must still be there, because the count
// of five is checked for every case.
struct RobotCase {
    const char* name;
    float x, y, heading;
    std::optional<std::string> ellipse;
    std::string moveTo;
    std::optional<std::string> lineTo;
};

class DrawRobot : public ::testing::TestWithParam<RobotCase> {};

TEST_P(DrawRobot, DiscBoxAndHeadingLine) {
    const RobotCase& robot = GetParam();
    RecordingCanvas canvas;
    drawRobot(robot.x, robot.y, robot.heading, 255, 0, 0, canvas, 1.0f);
    // Stops the test here when the count is wrong, since the checks below index the list directly.
    // The order is brush, pen, ellipse, moveTo, lineTo: the heading line comes after the disc,
    // which would otherwise cover it.
    ASSERT_EQ(canvas.operations.size(), 5u);
    EXPECT_EQ(canvas.operations[0], "brush 255");
    EXPECT_EQ(canvas.operations[1], "pen 0");
    if (robot.ellipse) {
        EXPECT_EQ(canvas.operations[2], *robot.ellipse);
    }
    EXPECT_EQ(canvas.operations[3], robot.moveTo);
    if (robot.lineTo) {
        EXPECT_EQ(canvas.operations[4], *robot.lineTo);
    }
}

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// By default a world unit is 10 pixels and the origin lies at pixel (400, 400), so x 1.5 gives 415
// and y -2 gives 380. The float nearest pi/2 is a little above it, so its cosine is just below
// zero and 399.99... is cut to 399; pi and 2 pi lose a pixel in the same way. For -40.05 the sum
// is -0.5, which becomes 0 where rounding down would give -1. Values past the int range stop at
// its ends, and NaN becomes 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, DrawRobot,
    ::testing::Values(
        RobotCase{"origin", 0, 0, 0, box(390, 390, 410, 410), point("moveTo", 400, 400),
                  point("lineTo", 410, 400)},
        RobotCase{"redRecord", 1.5f, -2, 0, box(405, 370, 425, 390), point("moveTo", 415, 380),
                  point("lineTo", 425, 380)},
        RobotCase{"halfPi", 0, 0, static_cast<float>(std::numbers::pi / 2), box(390, 390, 410, 410),
                  point("moveTo", 400, 400), point("lineTo", 399, 410)},
        RobotCase{"pi", 0, 0, static_cast<float>(std::numbers::pi), std::nullopt,
                  point("moveTo", 400, 400), point("lineTo", 390, 399)},
        RobotCase{"twoPi", 0, 0, static_cast<float>(2 * std::numbers::pi), std::nullopt,
                  point("moveTo", 400, 400), point("lineTo", 409, 400)},
        RobotCase{"truncatedTowardZero", -40.05f, 2.55f, 0, std::nullopt, point("moveTo", 0, 425),
                  std::nullopt},
        RobotCase{"farAway", 1e6f, 1e6f, 0, box(10000390, 10000390, 10000410, 10000410),
                  point("moveTo", 10000400, 10000400), point("lineTo", 10000410, 10000400)},
        RobotCase{"beyondTheIntRange", 1e30f, -1e30f, 0, box(INT_MAX, INT_MIN, INT_MAX, INT_MIN),
                  point("moveTo", INT_MAX, INT_MIN), point("lineTo", INT_MAX, INT_MIN)},
        RobotCase{"notANumber", nan, 0, nan, box(0, 390, 0, 410), point("moveTo", 0, 400),
                  point("lineTo", 0, 0)}),
    [](const auto& info) { return std::string(info.param.name); });

// Colour parts as they stand in a robot record, where any int may occur, and the brush value that
// must come out of them.
struct ColorCase {
    int red, green, blue;
    CanvasColor expected;
};

class DrawRobotRecordColor : public ::testing::TestWithParam<ColorCase> {};

// Apart from its colour the record keeps its default values, which place the robot at the world
// origin; hence the disc box of 390 to 410 on both axes.
TEST_P(DrawRobotRecordColor, UsesTheLowEightBits) {
    robotProperties robot;
    robot.colorR = GetParam().red;
    robot.colorG = GetParam().green;
    robot.colorB = GetParam().blue;
    RecordingCanvas canvas;
    drawRobotRecord(robot, canvas);
    ASSERT_FALSE(canvas.operations.empty());
    EXPECT_EQ(canvas.operations[0], "brush " + std::to_string(GetParam().expected));
    EXPECT_EQ(canvas.operations[2], box(390, 390, 410, 410)); // drawRadius 1
}

// Red is the lowest byte of the colour number, green the next and blue the third. Keeping eight
// bits turns 256 into 0, 300 into 44 and -1 into 255; INT_MIN gives 0, and INT_MAX and 511 both
// give 255.
INSTANTIATE_TEST_SUITE_P(Components, DrawRobotRecordColor,
                         ::testing::Values(ColorCase{255, 0, 0, 255},
                                           ColorCase{256, 300, -1, 0 + 256 * 44 + 65536 * 255},
                                           ColorCase{192, 192, 255, canvasColor(192, 192, 255)},
                                           ColorCase{INT_MIN, INT_MAX, 511,
                                                     canvasColor(0, 255, 255)}));

// 16777215 is 255 + 256 * 255 + 65536 * 255, white in all three parts. The black pen stays in use
// for the rectangle, so a wipe also leaves a black frame along the edges of the surface.
TEST(ClearDrawing, WhiteRectangleOverTheWholeSurface) {
    RecordingCanvas canvas;
    clearDrawing(canvas);
    EXPECT_EQ(canvas.operations,
              (std::vector<std::string>{"brush 16777215", "pen 0", "rectangle 0 0 1008 720"}));
}

TEST(DrawingOnTheImage, RobotThenClear) {
    ImageCanvas canvas(1008, 720);
    drawRobot(1.5f, -2, 0, 255, 0, 0, canvas, 1.0f);
    // This must refer to the canvas's own pixels and not to a snapshot of them, because it is read
    // again after clearDrawing below.
    const QImage& image = canvas.image();
    // The box 405 to 425 ends at column 424. The heading line adds no column, as lineTo(425, 380)
    // leaves out its end pixel.
    EXPECT_EQ(drawnBounds(image), QRect(QPoint(405, 370), QPoint(424, 389)));
    expectDisc(image, 405, 370, 425, 390, rgb(255, 0, 0));
    EXPECT_EQ(pixel(image, 415, 380), black); // the heading line from the centre ...
    EXPECT_EQ(pixel(image, 420, 380), black);
    EXPECT_EQ(canvas.penX(), 425); // ... ends at the pen position
    EXPECT_EQ(canvas.penY(), 380);

    clearDrawing(canvas);
    // drawnBounds comes back empty although the wipe has left black pixels along the edges, so the
    // frame does not count for it and needs its own checks below.
    EXPECT_TRUE(drawnBounds(image).isEmpty());
    for (QPoint frame : {QPoint(0, 0), QPoint(1007, 0), QPoint(0, 719), QPoint(1007, 719),
                         QPoint(500, 0), QPoint(0, 300)})
        EXPECT_EQ(pixel(image, frame.x(), frame.y()), black);
}

// The first two robots are far beyond each edge they pass, the second with coordinates that end up
// at the limits of int. The third is nearer: x 200 gives column 2400 and y -200 gives row -1600,
// so neither its disc nor its heading line reaches the image.
TEST(DrawingOnTheImage, FarRobotsLeaveNoMark) {
    ImageCanvas canvas(1008, 720);
    drawRobot(1e6f, 1e6f, 0, 255, 0, 0, canvas, 1.0f);
    drawRobot(-1e30f, 1e30f, 1, 0, 255, 0, canvas, 1.0f);
    drawRobot(200, -200, 0, 0, 0, 255, canvas, 1.0f);
    EXPECT_TRUE(drawnBounds(canvas.image()).isEmpty());
}

// Zoom and pan: the same operations with other corners; the default view is
// the designed one.
struct ViewCase {
    const char* name;
    ViewTransform view;
    std::string ellipse, moveTo, lineTo;
};

class DrawRobotInAView : public ::testing::TestWithParam<ViewCase> {};

// The same robot is drawn in each view, so the cases differ only through the view. The brush and
// pen calls are left unchecked, since a view moves and scales corners and has no part in colours.
TEST_P(DrawRobotInAView, CornersFollowScaleAndOrigin) {
    RecordingCanvas canvas;
    drawRobot(1.5f, -2, 0, 255, 0, 0, canvas, 1.0f, GetParam().view);
    ASSERT_EQ(canvas.operations.size(), 5u);
    EXPECT_EQ(canvas.operations[2], GetParam().ellipse);
    EXPECT_EQ(canvas.operations[3], GetParam().moveTo);
    EXPECT_EQ(canvas.operations[4], GetParam().lineTo);
}

// zoomAbout and pan change a view in place. This helper and the next return a finished view
// instead, which can then stand inside the table of cases.
ViewTransform zoomedAbout(double x, double y, double factor) {
    ViewTransform view;
    view.zoomAbout(x, y, factor);
    return view;
}

ViewTransform panned(double dx, double dy) {
    ViewTransform view;
    view.pan(dx, dy);
    return view;
}

// A pixel is the view's origin plus the world coordinate times the scale. Zooming by 2 about (415,
// 380) moves the origin to (385, 420), so that 385 + 1.5 * 20 is 415 again and 420 - 2 * 20 is
// 380. The radius grows with the scale, from 10 to 20 pixels. Panning by (-100, 50) moves the
// origin to (300, 450) and leaves the disc's size alone.
INSTANTIATE_TEST_SUITE_P(
    Views, DrawRobotInAView,
    ::testing::Values(ViewCase{"designed", ViewTransform{}, box(405, 370, 425, 390),
                               point("moveTo", 415, 380), point("lineTo", 425, 380)},
                      // Twice the scale about the origin's pixel: (400, 400) stays put.
                      ViewCase{"zoomAboutTheOrigin", zoomedAbout(400, 400, 2),
                               box(410, 340, 450, 380), point("moveTo", 430, 360),
                               point("lineTo", 450, 360)},
                      // About the robot's centre: the centre stays at (415, 380).
                      ViewCase{"zoomAboutTheRobot", zoomedAbout(415, 380, 2),
                               box(395, 360, 435, 400), point("moveTo", 415, 380),
                               point("lineTo", 435, 380)},
                      ViewCase{"panned", panned(-100, 50), box(305, 420, 325, 440),
                               point("moveTo", 315, 430), point("lineTo", 325, 430)}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a bound the scale would grow by a factor of 10 in each of the 100 rounds. The comparison
// is exact, so the scale must be set to the limit itself and not merely stop near it. The second
// loop starts from the upper limit and shows that the zoom can leave it again.
TEST(ViewTransform, ZoomIsBounded) {
    ViewTransform view;
    for (int i = 0; i < 100; ++i)
        view.zoomAbout(0, 0, 10);
    EXPECT_EQ(view.scale, maxScale);
    for (int i = 0; i < 100; ++i)
        view.zoomAbout(0, 0, 0.1);
    EXPECT_EQ(view.scale, minScale);
}

// The width decides the scale here: the robots are 100 units apart across but only 20 down, and
// one scale serves both axes. The view is centred, so the middle height, 10, lands on row 360,
// half of 720. With no places there is nothing to frame, and the result is the default view.
TEST(FitView, FramesEveryPlace) {
    std::vector<RobotPlace> places = {{0, -50, 0, 0, 0, 0, 0, 1}, {1, 50, 20, 0, 0, 0, 0, 1}};
    ViewTransform view = fitView(places, 1008, 720);
    // 104 units across (a margin of 2 on each side) into 1008 pixels.
    EXPECT_DOUBLE_EQ(view.scale, 1008.0 / 104);
    EXPECT_EQ(view.pixelX(-52), 0);
    EXPECT_EQ(view.pixelX(52), 1008);
    EXPECT_EQ(view.pixelY(10), 360);
    EXPECT_TRUE(fitView({}, 1008, 720).isDefault());
}

// The live view's wipe rule on the recording canvas: once per snapshot.
struct WipeCase {
    const char* name;
    std::vector<int> ids;
    // May be shorter than ids; a record without an entry counts as not following a pause.
    std::vector<bool> afterPause;
    bool memoryOn;
    std::vector<int> wipedBefore; // indexes of the records a wipe precedes
};

class SnapshotWipe : public ::testing::TestWithParam<WipeCase> {};

TEST_P(SnapshotWipe, OncePerSnapshot) {
    const WipeCase& expected = GetParam();
    RecordingCanvas canvas;
    SnapshotDrawing drawing;
    std::vector<int> wiped;
    for (size_t i = 0; i < expected.ids.size(); ++i) {
        // Remembers where this record's operations begin, so that the check below looks at the
        // first call made by this draw and not at earlier ones.
        size_t before = canvas.operations.size();
        robotProperties robot;
        robot.robotId = expected.ids[i];
        bool pause = i < expected.afterPause.size() && expected.afterPause[i];
        drawing.draw(robot, pause, expected.memoryOn, canvas, Scene{});
        // A wipe starts by choosing the white brush, while a robot drawn without one starts with
        // its own colour. This tells them apart only as long as the default record's colour is not
        // white.
        if (canvas.operations[before] == "brush 16777215") wiped.push_back(static_cast<int>(i));
    }
    EXPECT_EQ(wiped, expected.wipedBefore);
}

// A new snapshot begins with the first record, after a pause, or when an id is not greater than
// the one before it. In {0, 4, 2} the step to 4 stays in the same snapshot although ids are
// missing, and the step down to 2 starts the next one, so the wipes come before records 0 and 2.
// With memory on, even the first record brings no wipe.
INSTANTIATE_TEST_SUITE_P(
    Rule, SnapshotWipe,
    ::testing::Values(WipeCase{"ascendingIsOneSnapshot", {0, 1, 2, 5}, {}, false, {0}},
                      WipeCase{"idsFromTheStartAgain", {0, 1, 2, 0, 1, 2}, {}, false, {0, 3}},
                      WipeCase{"aRepeatedId", {3, 3}, {}, false, {0, 1}},
                      WipeCase{"aGapInIds", {0, 4, 2}, {}, false, {0, 2}},
                      WipeCase{"afterAPause", {0, 1, 2}, {false, false, true}, false, {0, 2}},
                      WipeCase{"memoryOnNeverWipes", {0, 1, 0, 1}, {}, true, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SnapshotDrawing, KeepsTheLastWholeSnapshot) {
    RecordingCanvas canvas;
    SnapshotDrawing drawing;
    auto draw = [&](int id, float x) {
        robotProperties robot;
        robot.robotId = id;
        robot.positionX = x;
        drawing.draw(robot, false, false, canvas, Scene{});
    };
    draw(0, 1);
    draw(1, 2);
    EXPECT_EQ(drawing.lastSnapshot().size(), 2u); // none finished yet: the one being drawn
    // Id 0 after id 1 ends the first snapshot. From here lastSnapshot keeps giving its two
    // finished records, not the single one now being drawn, while recordsDrawn goes on counting
    // across snapshots and reaches 3.
    draw(0, 3);
    ASSERT_EQ(drawing.lastSnapshot().size(), 2u);
    EXPECT_EQ(drawing.lastSnapshot()[1].x, 2);
    EXPECT_EQ(drawing.recordsDrawn(), 3u);
}

TEST(DrawingOnTheImage, ZoomedRobotOnRealPixels) {
    ImageCanvas canvas(1008, 720);
    ViewTransform view;
    view.zoomAbout(400, 400, 2); // 20 pixels per unit about the origin
    drawRobot(1.5f, -2, 0, 255, 0, 0, canvas, 1.0f, view);
    EXPECT_EQ(drawnBounds(canvas.image()), QRect(QPoint(410, 340), QPoint(449, 379)));
    expectDisc(canvas.image(), 410, 340, 450, 380, rgb(255, 0, 0));
}

// Robots 2 units apart in a grid, ids of one to three digits: every ink pixel
// of each id is nearer its own robot's centre than any other robot's.
TEST(DrawingOnTheImage, EachIdStaysNearerItsOwnRobot) {
    struct Robot {
        int id;
        float x, y;
    };
    std::vector<Robot> robots;
    // Gives ids from 0 to 105 in steps of 7, and positions from -3 to 3 on both axes in steps of
    // 2.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            robots.push_back({(row * 4 + column) * 7, -3.0f + 2 * column, -3.0f + 2 * row});
    for (const Robot& own : robots) {
        // A fresh image for each robot, so all ink found on it belongs to this one id.
        ImageCanvas canvas(1008, 720);
        robotProperties robot;
        robot.robotId = own.id;
        robot.positionX = own.x;
        robot.positionY = own.y;
        drawRobotId(robot, canvas);
        const QImage& image = canvas.image();
        int ink = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                // Any shade other than white counts as ink, so the grey edge pixels of smoothed
                // text must keep to their own robot too.
                if (pixel(image, x, y) == white) continue;
                ++ink;
                // Measures from the middle of the pixel, hence the added 0.5, to the pixel of the
                // robot's centre.
                auto distance = [&](const Robot& r) {
                    return std::hypot(x + 0.5 - pixelOf(r.x), y + 0.5 - pixelOf(r.y));
                };
                for (const Robot& other : robots)
                    if (other.id != own.id)
                        ASSERT_LT(distance(own), distance(other))
                            << "id " << own.id << " pixel (" << x << ", " << y
                            << ") is nearer robot " << other.id;
            }
        // An image without text would pass the distance check with nothing to compare, so some ink
        // is required as well.
        EXPECT_GT(ink, 4) << "id " << own.id << " drew no text";
    }
}

// Box corners at 1 and 2 map to pixels 410 and 420. The recorded right and bottom are one more,
// 421, since the canvas leaves those edges out and the outline should lie on pixel 420. The circle
// about (-1, -1) with radius 1 covers 380 to 400 in the same way. The closing pen call brings back
// black after the grey outlines, so what is drawn next starts with the usual pen.
TEST(DrawWorld, BoundaryAndObstaclesUnderTheRobots) {
    RecordingCanvas canvas;
    Scene scene;
    scene.world.boxes.push_back({1, 1, 2, 2});
    scene.world.circles.push_back({-1, -1, 1});
    clearScene(canvas, scene);
    std::vector<std::string> expected = {"brush 16777215",
                                         "pen 0",
                                         "rectangle 0 0 1008 720",
                                         "pen " + std::to_string(canvasColor(128, 128, 128)),
                                         "brush " + std::to_string(canvasColor(224, 224, 224)),
                                         "rectangle 410 410 421 421",
                                         "ellipse 380 380 401 401",
                                         "pen 0"};
    EXPECT_EQ(canvas.operations, expected);
    RecordingCanvas plain;
    clearScene(plain, Scene{});
    EXPECT_EQ(plain.operations.size(), 3u); // without a world: the designed wipe only
}

} // namespace
