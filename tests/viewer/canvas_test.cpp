// The image canvas: GDI's exclusive right and bottom edges, lines without their
// end pixel, and clipping of shapes far outside the image.

#include <climits>

#include <gtest/gtest.h>

#include "canvas.h"
#include "viewertest.h"

using namespace arena::view;

namespace {

constexpr CanvasColor red = canvasColor(255, 0, 0);

TEST(ImageCanvas, StartsWhite) {
    ImageCanvas canvas(1008, 720);
    EXPECT_EQ(canvas.width(), 1008);
    EXPECT_EQ(canvas.height(), 720);
    EXPECT_TRUE(drawnBounds(canvas.image()).isEmpty());
}

// The pen outlines the box and the brush fills what lies inside it, so rectangle(2, 3, 6, 8) takes
// columns 2 to 5 and rows 3 to 7. A QRect made from two points includes both of them, which is why
// the expected corner is (5, 7) and not (6, 8).
TEST(ImageCanvas, RectangleCoversUpToRightAndBottomMinusOne) {
    ImageCanvas canvas(12, 12);
    canvas.setBrushColor(red);
    canvas.setPenColor(colorBlack);
    canvas.rectangle(2, 3, 6, 8);
    const QImage& image = canvas.image();
    EXPECT_EQ(drawnBounds(image), QRect(QPoint(2, 3), QPoint(5, 7)));
    for (QPoint outline : {QPoint(2, 3), QPoint(5, 3), QPoint(2, 7), QPoint(5, 7), QPoint(2, 5)})
        EXPECT_EQ(pixel(image, outline.x(), outline.y()), black);
    for (QPoint inside : {QPoint(3, 4), QPoint(4, 6)})
        EXPECT_EQ(pixel(image, inside.x(), inside.y()), rgb(255, 0, 0));
}

TEST(ImageCanvas, EllipseFillsItsBoxExactly) {
    ImageCanvas canvas(1008, 720);
    canvas.setBrushColor(red);
    canvas.ellipse(390, 390, 410, 410);
    EXPECT_EQ(drawnBounds(canvas.image()), QRect(QPoint(390, 390), QPoint(409, 409)));
    expectDisc(canvas.image(), 390, 390, 410, 410, rgb(255, 0, 0));
}

// One line and the pixels it must leave. The points may be listed in drawing order, since the test
// sorts them before it compares.
struct LineCase {
    QPoint from, to;
    std::vector<QPoint> drawn;
};

class ImageCanvasLine : public ::testing::TestWithParam<LineCase> {};

// The pen must stop exactly on the end point although that pixel stays unpainted; the next lineTo
// would then start there and paint it.
TEST_P(ImageCanvasLine, LeavesOutTheEndPixel) {
    const LineCase& line = GetParam();
    ImageCanvas canvas(12, 12);
    canvas.moveTo(line.from.x(), line.from.y());
    canvas.lineTo(line.to.x(), line.to.y());
    EXPECT_EQ(canvas.penX(), line.to.x());
    EXPECT_EQ(canvas.penY(), line.to.y());
    std::vector<QPoint> drawn;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
            if (pixel(canvas.image(), x, y) == black) drawn.emplace_back(x, y);
    // The scan above collects pixels row by row, left to right, so the expected points are sorted
    // by y and then x to match.
    auto order = [](QPoint a, QPoint b) { return a.y() != b.y() ? a.y() < b.y() : a.x() < b.x(); };
    std::vector<QPoint> expected = line.drawn;
    std::sort(expected.begin(), expected.end(), order);
    EXPECT_EQ(drawn, expected);
}

// A line with equal ends draws nothing. The line from -5 to 2 is cut at the left edge and keeps
// only columns 0 and 1.
INSTANTIATE_TEST_SUITE_P(
    Lines, ImageCanvasLine,
    ::testing::Values(LineCase{{1, 1}, {5, 1}, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}},
                      LineCase{{5, 2}, {1, 2}, {{5, 2}, {4, 2}, {3, 2}, {2, 2}}},
                      LineCase{{3, 1}, {3, 4}, {{3, 1}, {3, 2}, {3, 3}}},
                      LineCase{{0, 0}, {3, 3}, {{0, 0}, {1, 1}, {2, 2}}},
                      LineCase{{4, 4}, {4, 4}, {}}, LineCase{{-5, 2}, {2, 2}, {{0, 2}, {1, 2}}}));

TEST(ImageCanvas, ShapesFarOutsideAreClippedQuickly) {
    ImageCanvas canvas(100, 80);
    canvas.setBrushColor(red);
    // The ends lie 2^32 - 1 apart on each axis, so their difference does not fit an int, and a
    // walk over each step would take billions of rounds.
    canvas.moveTo(INT_MIN, INT_MIN);
    canvas.lineTo(INT_MAX, INT_MAX);
    canvas.ellipse(INT_MAX - 5, INT_MAX - 5, INT_MAX, INT_MAX);
    // Both side edges lie outside the image, so only the outline rows 10 and 19 show, with red
    // between them.
    canvas.rectangle(INT_MIN, 10, INT_MAX, 20);
    const QImage& image = canvas.image();
    EXPECT_EQ(pixel(image, 0, 0), black); // the diagonal crosses the image
    EXPECT_EQ(pixel(image, 50, 50), black);
    EXPECT_EQ(pixel(image, 60, 15), rgb(255, 0, 0)); // inside the wide rectangle
    EXPECT_EQ(pixel(image, 60, 10), black);
    EXPECT_EQ(pixel(image, 60, 19), black);
    EXPECT_EQ(pixel(image, 60, 20), white);
}

} // namespace
