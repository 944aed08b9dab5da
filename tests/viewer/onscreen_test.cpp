// The window on a real X display (an Xvfb of the test's own): the pixels the
// X server shows, not the bitmap, so that a control lying over the drawing
// would be seen.

#include <cstdio>
#include <string>

#include <QApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include "drawing.h"
#include "options.h"
#include "unit1.h"
#include "viewertest.h"

using namespace arena::view;

namespace {

// The window's client pixel (x, y) as the X server has it.
QRgb screenPixel(const TForm1& form, int x, int y) {
    QPoint at = form.mapToGlobal(QPoint(x, y));
    QImage grabbed = form.screen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage();
    return grabbed.isNull() ? 0 : grabbed.pixel(0, 0) | 0xff000000u;
}

bool showsAt(const TForm1& form, int x, int y, QRgb colour) {
    return waitFor([&] { return screenPixel(form, x, y) == colour; }, 5000);
}

class OnScreen : public ::testing::Test {
  protected:
    void SetUp() override {
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    }
    TemporaryWorkDir dir;
    TForm1 form;
};

TEST_F(OnScreen, ADiscAtBitmapPixelFiftyFiftyIsVisible) {
    // Pixel 50 is world -35 on both axes; the designed view draws the bitmap
    // at the window's top left corner.
    drawRobot(-35, -35, 3.14159f, 255, 0, 0, form.canvas(), 1.0f);
    EXPECT_TRUE(showsAt(form, 50, 53, qRgb(255, 0, 0)))
        << std::hex << screenPixel(form, 50, 53);
    EXPECT_TRUE(showsAt(form, 56, 46, qRgb(255, 0, 0)));
}

TEST_F(OnScreen, AWorldDrawsRobotsAtTheirTrueSize) {
    QString error;
    ASSERT_TRUE(playInWorld(form, dir, R"({"boundary": [-30, -30, 30, 30]})",
                            "1 0 -35 -35 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0", error))
        << error.toStdString();
    form.Timer1Timer();
    // Radius 0.5: five pixels about (50, 50); the designed disc would reach 60.
    EXPECT_TRUE(showsAt(form, 50, 52, qRgb(192, 192, 255))) << std::hex << screenPixel(form, 50, 52);
    EXPECT_TRUE(showsAt(form, 50, 58, qRgb(255, 255, 255))) << std::hex << screenPixel(form, 50, 58);
}

} // namespace

// An Xvfb of the test's own, then the xcb platform on it.
int main(int argc, char** argv) {
    QProcess xvfb;
    xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                        QStringLiteral("-screen"), QStringLiteral("0"),
                                        QStringLiteral("1400x1000x24"), QStringLiteral("-nolisten"),
                                        QStringLiteral("tcp")});
    if (!xvfb.waitForStarted(10000) || !xvfb.waitForReadyRead(10000)) {
        std::fprintf(stderr, "Xvfb did not start (scripts/deps.sh test installs it)\n");
        return 1;
    }
    QByteArray display = ":" + xvfb.readLine().trimmed();
    qputenv("DISPLAY", display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    int result = 1;
    {
        QApplication application(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    xvfb.terminate();
    xvfb.waitForFinished(5000);
    return result;
}
