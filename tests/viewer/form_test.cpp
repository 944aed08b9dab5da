// The window: its controls and defaults, the timer's rules and the timer
// buttons, and the command-line flags.

#include <climits>
#include <cstdint>

#include <QAbstractButton>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "drawing.h"
#include "options.h"
#include "unit1.h"
#include "viewertest.h"

using namespace arena::view;

namespace {

// One designed control, found by its Qt object name, with its place in the window.
struct ControlCase {
    const char* name;
    QRect geometry;
    const char* text; // caption or edit text; nullptr when the control has none
};

class FormControl : public ::testing::TestWithParam<ControlCase> {};

TEST_P(FormControl, PlaceSizeAndCaption) {
    TForm1 form;
    const ControlCase& expected = GetParam();
    // Looks the control up by object name and not through the form's member, so a control whose
    // object name is missing or misspelt fails here.
    auto* widget = form.findChild<QWidget*>(QString::fromLatin1(expected.name));
    ASSERT_NE(widget, nullptr) << expected.name;
    EXPECT_EQ(widget->geometry(), expected.geometry);
    if (!expected.text) return;
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        EXPECT_EQ(button->text().toStdString(), expected.text);
    else if (auto* edit = qobject_cast<QLineEdit*>(widget))
        EXPECT_EQ(edit->text().toStdString(), expected.text);
    else
        ADD_FAILURE() << expected.name << " has no text";
}

INSTANTIATE_TEST_SUITE_P(
    Designer, FormControl,
    ::testing::Values(ControlCase{"Image1", QRect(0, 0, 1008, 720), nullptr},
                      ControlCase{"kreslitStopu", QRect(8, 8, 97, 25), "Memory on"},
                      ControlCase{"EditServer", QRect(112, 8, 129, 21), "localhost"},
                      ControlCase{"CSviewerPort", QRect(248, 8, 97, 22), nullptr},
                      ControlCase{"Button1", QRect(352, 8, 113, 22), "Start listening"},
                      ControlCase{"Edit1", QRect(480, 8, 209, 21), "file..."},
                      ControlCase{"Button2", QRect(688, 8, 33, 22), "..."},
                      ControlCase{"Button3", QRect(736, 8, 41, 22), "play"},
                      ControlCase{"Button6", QRect(784, 8, 41, 22), "slow"},
                      ControlCase{"Button4", QRect(832, 8, 41, 22), "pause"},
                      ControlCase{"Button5", QRect(880, 8, 41, 22), "fast"},
                      ControlCase{"Memo1", QRect(8, 648, 993, 65), nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Checks the form right after construction, before any event is handled or any button is used.
// Playback, the timer and the live views must all be at rest, so that opening the window alone
// starts nothing.
TEST(Form, StartUpState) {
    TForm1 form;
    EXPECT_EQ(form.windowTitle().toStdString(), "Rucni simulace dvoukoloveho robota");
    // The designed client area and the band of the added controls below it.
    EXPECT_EQ(form.geometry(), QRect(202, 145, 1008, 720 + TForm1::bandHeight));
    EXPECT_FALSE(form.kreslitStopu->isChecked());
    EXPECT_EQ(form.CSviewerPort->value(), 2222);
    // The field takes the whole int range, unlike the --port flag, which accepts only 1 to 65535.
    EXPECT_EQ(form.CSviewerPort->minimum(), INT_MIN);
    EXPECT_EQ(form.CSviewerPort->maximum(), INT_MAX);
    EXPECT_TRUE(form.Button1->isDefault());
    EXPECT_TRUE(form.Memo1->toPlainText().isEmpty());
    EXPECT_TRUE(form.OpenDialog1.fileName.isEmpty());
    // enabled is the switch that the buttons set; ticking tells whether the timer really runs. A
    // timer can be enabled and still not tick, as it is at interval 0.
    EXPECT_FALSE(form.Timer1->enabled());
    EXPECT_FALSE(form.Timer1->ticking());
    EXPECT_EQ(form.Timer1->interval(), 40u);
    EXPECT_FALSE(form.formClosing);
    EXPECT_EQ(form.playback.tickCount, 0);
    EXPECT_EQ(form.playback.previousFrame, 0.0f);
    EXPECT_EQ(form.liveViewCount(), 0);

    // FormCreate made the bitmap at the image's size, put the pen on the
    // world origin and drew nothing.
    const QImage* bitmap = form.Image1->bitmap();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->size(), QSize(1008, 720));
    EXPECT_TRUE(drawnBounds(*bitmap).isEmpty());
    // The form hands out its canvas through a more general type; the cast is needed to read the
    // pen position, and it holds only while the form draws on an ImageCanvas.
    auto& canvas = static_cast<ImageCanvas&>(form.canvas());
    EXPECT_EQ(canvas.penX(), 400);
    EXPECT_EQ(canvas.penY(), 400);
}

// The tab order is not the order on screen: Button1 comes before the two fields to its left, and
// Button6 after Button5 although it stands between Button3 and Button4. The childAt checks then
// show the stacking, since childAt gives the topmost child at a point.
TEST(Form, ControlsLieAboveTheImageInTheirTabOrder) {
    TForm1 form;
    QWidget* order[] = {form.kreslitStopu, form.Button1, form.EditServer, form.CSviewerPort,
                        form.Edit1,        form.Button2, form.Button3,    form.Button4,
                        form.Button5,      form.Button6, form.Memo1};
    std::vector<QWidget*> chain;
    QWidget* at = form.kreslitStopu;
    // The focus chain is a ring that also holds other widgets, such as the added controls, so only
    // the designed ones are collected. The walk ends when it is back at its start or has found as
    // many as expected. Testing at the end lets the first control in before the comparison with
    // the start could stop the loop.
    do {
        if (std::find(std::begin(order), std::end(order), at) != std::end(order))
            chain.push_back(at);
        at = at->nextInFocusChain();
    } while (at != form.kreslitStopu && chain.size() < std::size(order));
    EXPECT_EQ(chain, std::vector<QWidget*>(std::begin(order), std::end(order)));
    EXPECT_EQ(form.childAt(20, 15), form.kreslitStopu);
    EXPECT_EQ(form.childAt(500, 300), form.Image1);
}

// The added controls must neither overlap the designed 1008 by 720 pixels nor fall outside the
// window. Both are checked, since a control placed beyond the window's edge would pass the first
// check and never be seen.
TEST(Form, AddedControlsStayOffTheDesignedArea) {
    TForm1 form;
    const QRect designed(0, 0, 1008, 720);
    for (QWidget* added : std::initializer_list<QWidget*>{
             form.checkLog, form.checkIds, form.checkTrueSize, form.ButtonFit, form.StatusBar}) {
        EXPECT_FALSE(added->geometry().intersects(designed))
            << added->objectName().toStdString() << " at " << added->geometry().x() << ","
            << added->geometry().y();
        EXPECT_TRUE(form.rect().contains(added->geometry())) << added->objectName().toStdString();
    }
    EXPECT_EQ(form.Image1->geometry(), designed);
    EXPECT_EQ(form.childAt(50, 50), form.Image1);
}

TEST(Form, MemoryOnHasAWhiteBackground) {
    TForm1 form;
    // grab paints the widget into a pixmap even though the form is never shown. The pixel read
    // lies near the lower right corner, where the background shows.
    QImage box = form.kreslitStopu->grab().toImage();
    EXPECT_EQ(pixel(box, box.width() - 2, box.height() - 2), white);
}

TEST(Form, ResizingKeepsTheBitmap) {
    TForm1 form;
    form.show();
    form.resize(1400, 900 + TForm1::bandHeight);
    // The new size reaches the image control through events, so the test waits for it before it
    // looks at anything that depends on the layout.
    ASSERT_TRUE(waitFor([&] { return form.Image1->size() == QSize(1400, 900); }));
    EXPECT_EQ(form.Image1->bitmap()->size(), QSize(1008, 720));
    // The wipe's frame must appear at the bitmap's last pixel, (1007, 719), which shows that
    // drawing goes by the bitmap's size and not by that of the enlarged control.
    clearDrawing(form.canvas());
    EXPECT_EQ(pixel(*form.Image1->bitmap(), 1007, 719), black);
}

TEST(Form, ResizingKeepsTheLogBoxAtTheBottom) {
    TForm1 form;
    form.show();
    form.resize(1400, 900 + TForm1::bandHeight);
    ASSERT_TRUE(waitFor([&] { return form.Image1->size() == QSize(1400, 900); }));
    // The window gains 392 pixels in width and 180 in height. The log box grows from 993 to 1385
    // and moves down from 648 to 828, while its left edge and its height stay. Going back to the
    // first size below must give the first geometry again, so no rounding or offset may pile up.
    EXPECT_EQ(form.Memo1->geometry(), QRect(8, 828, 1385, 65));
    // The band keeps to the bottom edge, below the image control.
    EXPECT_GT(form.StatusBar->geometry().top(), form.Image1->geometry().bottom());
    EXPECT_LE(form.StatusBar->geometry().bottom(), form.height());
    form.resize(1008, 720 + TForm1::bandHeight);
    ASSERT_TRUE(waitFor([&] { return form.Image1->size() == QSize(1008, 720); }));
    EXPECT_EQ(form.Memo1->geometry(), QRect(8, 648, 993, 65));
}

// Delivers a wheel turn straight to the widget's handlers, so its effect can be checked as soon as
// the call returns. The delta goes in as the vertical angle, where Qt counts 120 for one notch of
// a usual wheel.
void sendWheel(QWidget* widget, QPointF at, int delta) {
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(widget, &event);
}

// A move event names no button as its cause, only the ones held down, which come in `buttons`. A
// press or release names the left button, and a release is sent with none held.
void sendMouse(QWidget* widget, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, widget->mapToGlobal(at),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

TEST(Form, WheelZoomsAboutTheCursorAndDraggingPans) {
    TForm1 form;
    sendWheel(form.Image1, QPointF(415, 380), 120); // one notch: 1.25 times
    EXPECT_DOUBLE_EQ(form.view().scale, 12.5);
    EXPECT_EQ(form.view().pixelX(1.5), 415); // the point under the cursor stays
    EXPECT_EQ(form.view().pixelY(-2), 380);
    // One notch back must undo the zoom fully: 10 becomes 12.5 and then 10 again. The origin is
    // back at (400, 400) too, which the pan below relies on.
    sendWheel(form.Image1, QPointF(415, 380), -120);
    EXPECT_DOUBLE_EQ(form.view().scale, 10);

    // The drag goes 30 pixels right and 10 up, so the origin moves from (400, 400) to (430, 390).
    sendMouse(form.Image1, QEvent::MouseButtonPress, QPointF(100, 100), Qt::LeftButton);
    sendMouse(form.Image1, QEvent::MouseMove, QPointF(130, 90), Qt::LeftButton);
    sendMouse(form.Image1, QEvent::MouseButtonRelease, QPointF(130, 90), Qt::NoButton);
    EXPECT_DOUBLE_EQ(form.view().originX, 430);
    EXPECT_DOUBLE_EQ(form.view().originY, 390);
    // Playback draws in the new view, on real pixels.
    TemporaryWorkDir dir;
    writeFile(dir.path("p.txt"), "1 0 1.5 -2 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0");
    form.OpenDialog1.fileName = QString::fromStdString(dir.path("p.txt"));
    // With the longest interval the timer does not tick by itself during the test, so the direct
    // Timer1Timer call is the only tick and draws one known record.
    form.Timer1->setInterval(0xFFFFFFFFu);
    form.Button3Click();
    form.Timer1Timer();
    // The record's position (1.5, -2) gives 430 + 15 = 445 and 390 - 20 = 370. A radius of 10
    // pixels makes the box 435 to 455 by 360 to 380.
    expectDisc(*form.Image1->bitmap(), 435, 360, 455, 380, rgb(192, 192, 255));
}

// Each click halves the interval as a whole number, so 5 becomes 2 and 1 becomes 0. At 0 the timer
// stays enabled but no longer ticks, and Button6 cannot bring it back, because doubling 0 gives 0.
TEST(Form, FastSixTimesFromFortyStopsForGood) {
    TForm1 form;
    form.Timer1->setEnabled(true);
    std::vector<uint32_t> intervals;
    for (int i = 0; i < 6; ++i) {
        form.Button5Click();
        intervals.push_back(form.Timer1->interval());
    }
    EXPECT_EQ(intervals, (std::vector<uint32_t>{20, 10, 5, 2, 1, 0}));
    EXPECT_TRUE(form.Timer1->enabled());
    EXPECT_FALSE(form.Timer1->ticking());
    form.Button6Click();
    EXPECT_EQ(form.Timer1->interval(), 0u);
    EXPECT_FALSE(form.Timer1->ticking());
}

// Doubling wraps at 2^32. 3000000000 doubled is 6000000000, and less 4294967296 that leaves
// 1705032704. 0x80000000 doubled is exactly 2^32 and becomes 0, which stops the ticks just as
// halving down to 0 does.
TEST(Form, SlowDoublesAsAnUnsignedThirtyTwoBitNumber) {
    TForm1 form;
    form.Button6Click();
    EXPECT_EQ(form.Timer1->interval(), 80u);
    form.Timer1->setInterval(3000000000u);
    form.Timer1->setEnabled(true);
    EXPECT_TRUE(form.Timer1->ticking()); // longer than Qt's int range, waited in parts
    form.Button6Click();
    EXPECT_EQ(form.Timer1->interval(), 1705032704u);
    form.Timer1->setInterval(0x80000000u);
    form.Button6Click();
    EXPECT_EQ(form.Timer1->interval(), 0u);
    EXPECT_FALSE(form.Timer1->ticking());
}

// One button serves both directions, and its caption names what the next click will do. Going on
// again must restart the ticks themselves and not just set the switch, hence the check of ticking
// as well.
TEST(Form, PauseTwiceReturnsToPlaying) {
    TForm1 form;
    form.Timer1->setEnabled(true);
    form.Button4Click();
    EXPECT_FALSE(form.Timer1->enabled());
    EXPECT_EQ(form.Button4->text().toStdString(), "resume");
    form.Button4Click();
    EXPECT_TRUE(form.Timer1->enabled());
    EXPECT_TRUE(form.Timer1->ticking());
    EXPECT_EQ(form.Button4->text().toStdString(), "pause");
}

TEST(VclTimer, TicksWhileEnabledWithAnInterval) {
    VclTimer timer;
    int ticks = 0;
    QObject::connect(&timer, &VclTimer::timeout, [&] { ++ticks; });
    timer.setInterval(1);
    timer.setEnabled(true);
    // Three ticks show that the timer repeats; a timer that fired once would leave the wait to run
    // out.
    EXPECT_TRUE(waitFor([&] { return ticks >= 3; }));
    timer.setEnabled(false);
    EXPECT_FALSE(timer.ticking());
}

TEST(Form, EnterClicksTheDefaultButton) {
    TemporaryWorkDir dir;
    StderrCapture errors;
    TForm1 form;
    // An empty server name makes the live view end with an error without any real peer, so the
    // test needs no network.
    form.EditServer->setText(QString()); // fails at once: no live view stays
    QTest::keyClick(form.EditServer, Qt::Key_Return);
    // The count is 0 before anything has started as well, so it proves nothing alone; the error
    // text shows that the click did start a live view and that it has failed since.
    EXPECT_TRUE(waitFor([&] { return form.liveViewCount() == 0 && !errors.text().empty(); }));
    EXPECT_EQ(errors.text(), "Špatná adresa\nInvalid socket...Nelze přijmout data\n");
}

// A command line and what it must parse to. For a refused line only the failure and a message that
// is not empty are checked, so the remaining fields of such cases are left blank.
struct OptionsCase {
    QStringList arguments;
    bool ok;
    std::optional<QString> server;
    std::optional<int> port;
    bool listen;
};

class ViewerOptionsParse : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(ViewerOptionsParse, Flags) {
    const OptionsCase& expected = GetParam();
    ViewerOptions options;
    QString error;
    // Stops at a wrong result, because the fields compared below mean something only after a
    // successful parse.
    ASSERT_EQ(parseViewerOptions(expected.arguments, options, error), expected.ok)
        << error.toStdString();
    if (!expected.ok) {
        EXPECT_FALSE(error.isEmpty());
        return;
    }
    EXPECT_EQ(options.server, expected.server);
    EXPECT_EQ(options.port, expected.port);
    EXPECT_EQ(options.listen, expected.listen);
}

// A value may follow its flag as the next argument or after an equals sign, while --listen takes
// none. 67758 is 65536 + 2222, so cutting it to 16 bits would quietly give the form's default
// port; it must be refused instead. 9999999999 does not fit a 32-bit int and has to fail as
// cleanly as plain text does.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ViewerOptionsParse,
    ::testing::Values(
        OptionsCase{{"arenaview"}, true, std::nullopt, std::nullopt, false},
        OptionsCase{{"arenaview", "--server", "10.0.0.2", "--port", "2223", "--listen"},
                    true,
                    QString("10.0.0.2"),
                    2223,
                    true},
        OptionsCase{{"arenaview", "--server=h", "--port=65535"}, true, QString("h"), 65535, false},
        OptionsCase{{"arenaview", "--port", "67758"}, false, {}, {}, false},
        OptionsCase{{"arenaview", "--port", "-5"}, false, {}, {}, false},
        OptionsCase{{"arenaview", "--port", "0"}, false, {}, {}, false},
        OptionsCase{{"arenaview", "--listen=yes"}, false, {}, {}, false},
        OptionsCase{{"arenaview", "--port", "x"}, false, {}, {}, false},
        OptionsCase{{"arenaview", "--port", "9999999999"}, false, {}, {}, false},
        OptionsCase{{"arenaview", "--server"}, false, {}, {}, false},
        OptionsCase{{"arenaview", "--bogus"}, false, {}, {}, false}));

// A refused command line with the whole message it must give, compared letter by letter. Changing
// the wording in the parser means changing it here.
struct OptionErrorCase {
    QStringList arguments;
    std::string error;
};

class ViewerOptionsError : public ::testing::TestWithParam<OptionErrorCase> {};

TEST_P(ViewerOptionsError, NamesFlagValueAndRange) {
    ViewerOptions options;
    QString error;
    ASSERT_FALSE(parseViewerOptions(GetParam().arguments, options, error));
    EXPECT_EQ(error.toStdString(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, ViewerOptionsError,
    ::testing::Values(OptionErrorCase{{"arenaview", "--port", "99999"},
                                      "arenaview: --port: '99999' is not a port (1 to 65535)"},
                      OptionErrorCase{{"arenaview", "--port=abc"},
                                      "arenaview: --port: 'abc' is not a port (1 to 65535)"}));

TEST(ViewerOptions, PlayAndNoLog) {
    TemporaryWorkDir dir;
    writeFile(dir.path("run.txt"), "1 0 2 3 0 0 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0\n");
    ViewerOptions options;
    QString error;
    // Parsing only fills the options; the form does not exist yet. applyViewerOptions then carries
    // them out: it clears the log check box, puts the path into Edit1 and starts playback.
    ASSERT_TRUE(parseViewerOptions(
        {"arenaview", "--no-log", QString::fromStdString("--play=" + dir.path("run.txt"))}, options,
        error));
    TForm1 form;
    // Set before the options are applied, since applying them starts the timer; a short interval
    // could let it tick and move on in the file before the checks.
    form.Timer1->setInterval(0xFFFFFFFFu);
    ASSERT_TRUE(applyViewerOptions(form, options, error));
    EXPECT_FALSE(form.checkLog->isChecked());
    EXPECT_TRUE(form.playbackOpen());
    EXPECT_TRUE(form.Timer1->enabled());
    EXPECT_EQ(form.Edit1->text().toStdString(), dir.path("run.txt"));
}

// The world under the robots: the boundary and a box in grey after each wipe,
// robots drawn over them; a bad world file is refused with its error line.
TEST(ViewerOptions, WorldDrawsBoundaryAndObstacles) {
    TemporaryWorkDir dir;
    TForm1 form;
    QString error;
    ASSERT_TRUE(playInWorld(form, dir, R"({"boundary": [-10, -7, 10, 7], "boxes": [[2, 2, 4, 4]]})",
                            "1 0 -5 -5 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0", error))
        << error.toStdString();
    form.Timer1Timer(); // tick 0 wipes, then draws the robot
    // Bound once and read again after the second playback, so it must show the form's current
    // bitmap, which is kept across a restart.
    const QImage& image = *form.Image1->bitmap();
    const QRgb grey = rgb(128, 128, 128);
    EXPECT_EQ(pixel(image, pixelOf(-10), pixelOf(0)), grey); // left side of the boundary
    EXPECT_EQ(pixel(image, pixelOf(0), pixelOf(7)), grey);   // bottom side
    EXPECT_EQ(pixel(image, pixelOf(2), pixelOf(3)), grey);   // the box's outline
    EXPECT_EQ(pixel(image, pixelOf(3), pixelOf(3)), rgb(224, 224, 224)); // and inside
    // The robot over them, at the body's true size (radius 0.5) in a world.
    EXPECT_TRUE(form.checkTrueSize->isChecked());
    // The robot stands at (-5, -5), pixel (350, 350), and radius 0.5 is 5 pixels. Row 352 is read
    // because the heading line runs along row 350. The two white pixels lie 7 away from the
    // centre: outside this disc, but inside the designed one of 10 pixels, so they would catch a
    // wrong size.
    EXPECT_EQ(pixel(image, 350, 352), rgb(192, 192, 255));
    EXPECT_EQ(pixel(image, 343, 350), white);
    EXPECT_EQ(pixel(image, 350, 357), white);
    // The change is checked through a new playback: the timer is switched off, the file is opened
    // again with Button3, and the next tick wipes the image and draws the same record as a disc of
    // 10 pixels, 340 to 360 on both axes.
    form.checkTrueSize->setChecked(false); // the designed disc of radius 1
    form.Timer1->setEnabled(false);
    form.OpenDialog1.fileName = QString::fromStdString(dir.path("p.txt"));
    form.Button3Click();
    form.Timer1Timer();
    expectDisc(image, 340, 340, 360, 360, rgb(192, 192, 255));
}

TEST(ViewerOptions, ABadWorldFileIsRefused) {
    TemporaryWorkDir dir;
    // A wall needs four numbers, and this one has three. The file is read and checked during
    // parsing already, and the message gives both the file and the place inside it.
    writeFile(dir.path("bad.json"), "{\"walls\": [[1, 2, 3]]}");
    ViewerOptions options;
    QString error;
    EXPECT_FALSE(parseViewerOptions(
        {"arenaview", QString::fromStdString("--world=" + dir.path("bad.json"))}, options, error));
    EXPECT_EQ(error.toStdString(), "arenaview: " + dir.path("bad.json") +
                                       ": $.walls[0]: expected [x1, y1, x2, y2] with two "
                                       "different ends");
    // Clears whatever the refused parse may have left. Setting the path by hand then goes round
    // the parser, so applyViewerOptions itself must notice that the world cannot be loaded.
    options = {};
    options.world = QString::fromStdString(dir.path("missing.json"));
    TForm1 form;
    EXPECT_FALSE(applyViewerOptions(form, options, error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("arenaview: "))) << error.toStdString();
}

TEST(ViewerOptions, FillTheFields) {
    TForm1 form;
    ViewerOptions options;
    options.server = QStringLiteral("example");
    options.port = 1234;
    QString error;
    EXPECT_TRUE(applyViewerOptions(form, options, error));
    EXPECT_EQ(form.EditServer->text().toStdString(), "example");
    EXPECT_EQ(form.CSviewerPort->value(), 1234);
    // Giving a server and a port only fills the two fields; without the listen option no live view
    // starts.
    EXPECT_EQ(form.liveViewCount(), 0);
}

} // namespace
