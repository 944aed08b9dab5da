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

namespace {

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

std::string box(long long l, long long t, long long r, long long b) {
    return "ellipse " + std::to_string(l) + " " + std::to_string(t) + " " + std::to_string(r) +
           " " + std::to_string(b);
}
std::string point(const char* name, long long x, long long y) {
    return std::string(name) + " " + std::to_string(x) + " " + std::to_string(y);
}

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

struct ColorCase {
    int red, green, blue;
    CanvasColor expected;
};

class DrawRobotRecordColor : public ::testing::TestWithParam<ColorCase> {};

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

INSTANTIATE_TEST_SUITE_P(Components, DrawRobotRecordColor,
                         ::testing::Values(ColorCase{255, 0, 0, 255},
                                           ColorCase{256, 300, -1, 0 + 256 * 44 + 65536 * 255},
                                           ColorCase{192, 192, 255, canvasColor(192, 192, 255)},
                                           ColorCase{INT_MIN, INT_MAX, 511,
                                                     canvasColor(0, 255, 255)}));

TEST(ClearDrawing, WhiteRectangleOverTheWholeSurface) {
    RecordingCanvas canvas;
    clearDrawing(canvas);
    EXPECT_EQ(canvas.operations,
              (std::vector<std::string>{"brush 16777215", "pen 0", "rectangle 0 0 1008 720"}));
}

TEST(DrawingOnTheImage, RobotThenClear) {
    ImageCanvas canvas(1008, 720);
    drawRobot(1.5f, -2, 0, 255, 0, 0, canvas, 1.0f);
    const QImage& image = canvas.image();
    EXPECT_EQ(drawnBounds(image), QRect(QPoint(405, 370), QPoint(424, 389)));
    expectDisc(image, 405, 370, 425, 390, rgb(255, 0, 0));
    EXPECT_EQ(pixel(image, 415, 380), black); // the heading line from the centre ...
    EXPECT_EQ(pixel(image, 420, 380), black);
    EXPECT_EQ(canvas.penX(), 425); // ... ends at the pen position
    EXPECT_EQ(canvas.penY(), 380);

    clearDrawing(canvas);
    EXPECT_TRUE(drawnBounds(image).isEmpty());
    for (QPoint frame : {QPoint(0, 0), QPoint(1007, 0), QPoint(0, 719), QPoint(1007, 719),
                         QPoint(500, 0), QPoint(0, 300)})
        EXPECT_EQ(pixel(image, frame.x(), frame.y()), black);
}

TEST(DrawingOnTheImage, FarRobotsLeaveNoMark) {
    ImageCanvas canvas(1008, 720);
    drawRobot(1e6f, 1e6f, 0, 255, 0, 0, canvas, 1.0f);
    drawRobot(-1e30f, 1e30f, 1, 0, 255, 0, canvas, 1.0f);
    drawRobot(200, -200, 0, 0, 0, 255, canvas, 1.0f);
    EXPECT_TRUE(drawnBounds(canvas.image()).isEmpty());
}

} // namespace
