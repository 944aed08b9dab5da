// End to end: the real arenasrv, robots placed through its robot port, and the
// viewer drawing them where the stream says.

#include <string>

#include <gtest/gtest.h>

#include "drawing.h"
#include "serverprocess.h"
#include "testsocket.h"
#include "unit1.h"
#include "viewertest.h"

using namespace arena::view;

namespace {

void place(TestSocket& robot, const std::string& name, const char* red, const char* green,
           const char* blue, const char* x, const char* y) {
    ASSERT_TRUE(robot.connected());
    EXPECT_EQ(robot.request("connect", name), "1");
    EXPECT_EQ(robot.request("Rcolor", red), "1");
    EXPECT_EQ(robot.request("Gcolor", green), "1");
    EXPECT_EQ(robot.request("Bcolor", blue), "1");
    EXPECT_EQ(robot.request("positionX", x), "1");
    EXPECT_EQ(robot.request("positionY", y), "1");
}

bool discAt(const QImage& image, int x, int y, QRgb fill) {
    return pixel(image, x, y) == fill;
}

TEST(ViewerEndToEnd, DrawsTheServersRobotsWhereTheStreamSaysTheyAre) {
    TemporaryWorkDir dir;
    ServerProcess server;
    ASSERT_TRUE(server.waitReady()) << server.err();

    TForm1 form;
    form.EditServer->setText(QStringLiteral("127.0.0.1"));
    form.CSviewerPort->setValue(server.viewerPort());
    form.Button1Click();
    ASSERT_TRUE(server.waitForOut("127.0.0.1")) << server.out(); // the viewer has connected

    TestSocket red(server.robotPort());
    place(red, "red", "255", "0", "0", "1.5", "-2");
    TestSocket green(server.robotPort());
    place(green, "green", "0", "255", "0", "-10", "10");

    const QImage& image = *form.Image1->bitmap();
    ASSERT_TRUE(waitFor([&] {
        return discAt(image, 415, 384, qRgb(255, 0, 0)) && discAt(image, 300, 504, qRgb(0, 255, 0));
    })) << fileText("data.txt");
    expectDisc(image, 405, 370, 425, 390, rgb(255, 0, 0));
    expectDisc(image, 290, 490, 310, 510, rgb(0, 255, 0));
    // Each line of the log is the stream text left after a cut.
    EXPECT_TRUE(waitFor(
        [] { return fileText("data.txt").find("1;0;255;0;-10;10;0;") != std::string::npos; }));

    // Moved, the robot is drawn at its new place and its old place is wiped.
    EXPECT_EQ(red.request("positionX", "20"), "1");
    ASSERT_TRUE(waitFor([&] {
        return discAt(image, 600, 384, qRgb(255, 0, 0)) && discAt(image, 415, 384, white);
    }));
    expectDisc(image, 590, 370, 610, 390, rgb(255, 0, 0));
    EXPECT_EQ(form.liveViewCount(), 1);
}

// A recorded run played back: the server records a few lockstep ticks of two
// robots it was told to place, and playback draws them at those places in the
// colours the recording keeps (blue is always 255 in playback).
TEST(ViewerEndToEnd, ARecordedRunIsDrawnAtTheRecordedPlaces) {
    TemporaryWorkDir dir;
    ServerProcess server({"--lockstep", "--ticks", "5", "--record", "run.txt"});
    ASSERT_TRUE(server.waitReady()) << server.err();
    TestSocket red(server.robotPort());
    place(red, "red", "255", "0", "0", "1.5", "-2");
    TestSocket green(server.robotPort());
    place(green, "green", "0", "255", "0", "-10", "10");
    EXPECT_EQ(red.request("step", "5"), "5");
    ASSERT_EQ(server.wait(), 0) << server.err();
    std::string recording = server.readFile("run.txt");
    ASSERT_FALSE(recording.empty());

    TForm1 form;
    form.kreslitStopu->setChecked(true);
    form.OpenDialog1.fileName = QString::fromStdString(server.dir() + "/run.txt");
    form.Timer1->setInterval(0xFFFFFFFFu);
    form.Button3Click();
    ASSERT_TRUE(form.playbackOpen());
    for (int i = 0; i < 20 && form.playbackOpen(); ++i)
        form.Timer1Timer();
    EXPECT_FALSE(form.playbackOpen());
    const QImage& image = *form.Image1->bitmap();
    expectDisc(image, 405, 370, 425, 390, rgb(255, 0, 255));
    expectDisc(image, 290, 490, 310, 510, rgb(0, 255, 255));
    EXPECT_EQ(drawnBounds(image), QRect(QPoint(290, 370), QPoint(424, 509)));
    // Five frames of two robots, and the last record once more at the end.
    EXPECT_EQ(form.Memo1->toPlainText().count(QLatin1Char('\n')) + 1, 11);
}

} // namespace
