// Playback of position files, tick by tick: ticks are driven by calling
// Timer1Timer directly; the timer's interval is set out of reach so that it
// never ticks on its own during a test.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drawing.h"
#include "unit1.h"
#include "viewertest.h"

using namespace arena::view;

namespace {

// One playback record: frame counter, robot id, x, y, then zeros.
std::string playbackRecord(int frame, int id, double x, double y) {
    std::string text = std::to_string(frame) + " " + std::to_string(id) + " " + std::to_string(x) +
                       " " + std::to_string(y);
    for (int i = 4; i < 25; ++i)
        text += " 0";
    return text;
}

std::string records(const std::vector<int>& frames, const std::string& end = "\n") {
    std::string text;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (i > 0) text += "\n";
        text += playbackRecord(frames[i], static_cast<int>(i % 3), static_cast<double>(i), 0);
    }
    return text + end;
}

int memoLines(const TForm1& form) {
    QString text = form.Memo1->toPlainText();
    return text.isEmpty() ? 0 : static_cast<int>(text.count(QLatin1Char('\n')) + 1);
}

class Playback : public ::testing::Test {
  protected:
    void play(const std::string& content) {
        writeFile(dir.path("positions.txt"), content);
        form.OpenDialog1.fileName = QString::fromStdString(dir.path("positions.txt"));
        form.Timer1->setInterval(0xFFFFFFFFu);
        form.Button3Click();
    }
    // Lines added to Memo1 by each of `ticks` ticks.
    std::vector<int> tickLines(int ticks) {
        std::vector<int> lines;
        for (int i = 0; i < ticks; ++i) {
            int before = memoLines(form);
            form.Timer1Timer();
            lines.push_back(memoLines(form) - before);
        }
        return lines;
    }

    TemporaryWorkDir dir;
    TForm1 form;
};

struct SteppingCase {
    const char* name;
    std::string content;
    std::vector<int> linesPerTick; // the last tick ends the playback
    int countedTicks;
};

class PlaybackStepping : public Playback, public ::testing::WithParamInterface<SteppingCase> {};

TEST_P(PlaybackStepping, RecordsPerTick) {
    const SteppingCase& expected = GetParam();
    StderrCapture errors;
    play(expected.content);
    ASSERT_TRUE(form.playbackOpen());
    ASSERT_TRUE(form.Timer1->enabled());
    int ticks = static_cast<int>(expected.linesPerTick.size());
    std::vector<int> lines = tickLines(ticks - 1);
    EXPECT_TRUE(form.Timer1->enabled()) << "ended early";
    std::vector<int> last = tickLines(1);
    lines.push_back(last[0]);
    EXPECT_EQ(lines, expected.linesPerTick);
    EXPECT_FALSE(form.playbackOpen());
    EXPECT_FALSE(form.Timer1->enabled());
    EXPECT_EQ(form.playback.tickCount, expected.countedTicks);
    EXPECT_EQ(form.Button4->text().toStdString(), "pause");
    if (std::string(expected.name).starts_with("text"))
        EXPECT_NE(errors.text().find("Soubor obsahuje jiný text než čísla"), std::string::npos);
    else
        EXPECT_EQ(errors.text(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Files, PlaybackStepping,
    ::testing::Values(
        // Four records (0, 0, 0, 1), then three (1, 1, 2), then the rest with
        // the last record repeated by the read that meets the end.
        SteppingCase{"threeRobotsPerFrame", records({0, 0, 0, 1, 1, 1, 2, 2, 2}), {4, 3, 3}, 2},
        SteppingCase{"oneRobotPerFrame", records({0, 1, 2, 3}), {2, 1, 1, 1}, 3},
        // Ending right after the last number: that record is drawn once.
        SteppingCase{"noLineEndAtTheEnd", records({0, 1, 2, 3}, ""), {2, 1, 1, 0}, 3},
        SteppingCase{"counterNeverStepsByOne", records({5, 5, 7, 9}), {5}, 0},
        SteppingCase{"startsAtOne", records({1, 1, 2}), {1, 2, 1}, 2},
        SteppingCase{"empty", "", {1}, 0}, SteppingCase{"textOnly", "no numbers here\n", {1}, 0},
        SteppingCase{"textAfterARecord", records({0}) + "1 2 three 4\n", {2, 0}, 1},
        // Only decimal numbers: "0x10" reads as 0 and then text, "inf" is text.
        SteppingCase{"textHexIsNoNumber", records({0}) + "1 0x10 3\n", {2, 0}, 1},
        SteppingCase{"textInfIsNoNumber", records({0}) + "1 inf 3\n", {2, 0}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Playback, LogLinesHoldValuesOneToFifteen) {
    play("0 1 0.1 -2.5 1.5 0 0 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25\n"
         "1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
    form.Timer1Timer();
    EXPECT_EQ(form.Memo1->toPlainText().toStdString(),
              "0 1 0.100000001490116 -2.5 1.5 0 0 8 9 10 11 12 13 14 15\n"
              "1 1 0 0 0 0 0 0 0 0 0 0 0 0 0");
    form.Timer1Timer(); // the repeated last record, then the end
    EXPECT_EQ(memoLines(form), 3);
    EXPECT_EQ(form.Memo1->toPlainText().split('\n').last().toStdString(),
              "1 1 0 0 0 0 0 0 0 0 0 0 0 0 0");
}

// The playback's reader rule: a last record cut short is drawn with the
// numbers of the record before it in place of its missing ones, and the end
// of the file ends the playback without an error line.
TEST_F(Playback, APartialLastRecordKeepsTheValuesOfTheRecordBefore) {
    StderrCapture errors;
    play("0 1 0.5 -2.5 1.5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25\n"
         "1 7 3.5\n");
    form.Timer1Timer();
    EXPECT_EQ(form.Memo1->toPlainText().toStdString(),
              "0 1 0.5 -2.5 1.5 6 7 8 9 10 11 12 13 14 15\n"
              "1 7 3.5 -2.5 1.5 6 7 8 9 10 11 12 13 14 15");
    EXPECT_EQ(form.playback.values[24], 25);
    form.Timer1Timer();
    EXPECT_EQ(memoLines(form), 2);
    EXPECT_FALSE(form.playbackOpen());
    EXPECT_EQ(errors.text(), "");
}

TEST_F(Playback, OnlyTheDecimalFormIsANumber) {
    StderrCapture errors;
    play("0 0x10 1e1 -.5 +2. 1e+ 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
    form.Timer1Timer();
    EXPECT_EQ(form.Memo1->toPlainText().toStdString(), "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0");
    EXPECT_FALSE(form.playbackOpen());
    EXPECT_EQ(errors.text(),
              "Soubor obsahuje jiný text než čísla: " + dir.path("positions.txt") + "\n");
}

TEST_F(Playback, DecimalFormsReadAsFormattedInputReadsThem) {
    play("0 3 1e1 -.5 +2. 1e+ 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
    form.Timer1Timer();
    // "1e+" is 1 with an exponent that has no digits.
    EXPECT_EQ(form.Memo1->toPlainText().split('\n').first().toStdString(),
              "0 3 10 -0.5 2 1 0 0 0 0 0 0 0 0 0");
}

// A server recording: one line per alive robot per tick, frame numbers 1, 2, 3
// without gaps, 25 numbers (frame, id, x, y, heading, 192 - red, 192 - green,
// wheel speeds, powers, encoders, LED, tick, servos, sensors) with nine
// significant digits.
const char* const recording =
    "1 0 -10.0500002 2.54999995 0 -63 192 15 15 127 127 750 750 0 1 0 0 0 0 0 0 0 0 0 0\n"
    "1 3 4.5 -6.25 1.57079637 192 -63 15 15 127 127 750 750 0 1 0 0 0 0 0 0 0 0 0 0\n"
    "2 0 -9.30000019 2.54999995 0 -63 192 15 15 127 127 1500 1500 0 2 0 0 0 0 0 0 0 0 0 0\n"
    "2 3 4.5 -5.5 1.57079637 192 -63 15 15 127 127 1500 1500 0 2 0 0 0 0 0 0 0 0 0 0\n";

TEST_F(Playback, ARecordingDrawsItsRobotsAtTheRecordedPlaces) {
    form.kreslitStopu->setChecked(true); // every record stays drawn
    play(recording);
    for (int i = 0; i < 10 && form.playbackOpen(); ++i)
        form.Timer1Timer();
    EXPECT_FALSE(form.playbackOpen());
    const QImage& image = *form.Image1->bitmap();
    // Robot 0 in red (192 + 63 = 255, 192 - 192 = 0), robot 3 in green; blue
    // is always 255. Discs from P(x - 1) to P(x + 1).
    EXPECT_EQ(pixel(image, pixelOf(-10.05f), pixelOf(2.55f) + 4), rgb(255, 0, 255));
    EXPECT_EQ(pixel(image, pixelOf(-9.3f), pixelOf(2.55f) + 4), rgb(255, 0, 255));
    EXPECT_EQ(pixel(image, pixelOf(4.5f) - 4, pixelOf(-6.25f) + 2), rgb(0, 255, 255));
    EXPECT_EQ(pixel(image, pixelOf(4.5f) - 4, pixelOf(-5.5f) + 6), rgb(0, 255, 255));
    // Nothing else: the drawing spans exactly the four discs.
    EXPECT_EQ(drawnBounds(image), QRect(QPoint(pixelOf(-10.05f - 1), pixelOf(-6.25f - 1)),
                                        QPoint(pixelOf(4.5f + 1) - 1, pixelOf(2.55f + 1) - 1)));
}

TEST_F(Playback, ARecordingStepsOneFramePerTick) {
    play(recording);
    EXPECT_EQ(tickLines(3), (std::vector<int>{1, 2, 2}));
    // The third tick wiped nothing (only every fifth does): frame 2 is drawn
    // whole, robot 3 heading down from (4.5, -5.5).
    const QImage& image = *form.Image1->bitmap();
    EXPECT_EQ(pixel(image, pixelOf(4.5f), pixelOf(-5.5f) + 9), black);
    EXPECT_EQ(pixel(image, pixelOf(4.5f) - 4, pixelOf(-5.5f) + 6), rgb(0, 255, 255));
}

TEST_F(Playback, ShadingGivesTheColour) {
    play("0 0 1.5 -2 0 200 -64 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
         "1 0 -10 10 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
    form.Timer1Timer();
    const QImage& image = *form.Image1->bitmap();
    expectDisc(image, 405, 370, 425, 390, rgb(248, 0, 255));
    expectDisc(image, 290, 490, 310, 510, rgb(192, 192, 255));
}

TEST_F(Playback, EveryFifthTickClearsUnlessMemoryIsOn) {
    std::string content;
    for (int frame = 0; frame < 12; ++frame)
        content += playbackRecord(frame, 0, -35 + 5 * frame, 0) + "\n";
    play(content);
    auto visible = [&] {
        std::vector<int> frames;
        for (int frame = 0; frame < 12; ++frame)
            if (pixel(*form.Image1->bitmap(), pixelOf(-35 + 5 * frame), 404) != white)
                frames.push_back(frame);
        return frames;
    };
    form.Timer1Timer(); // tick 0 clears, draws frames 0 and 1
    EXPECT_EQ(visible(), (std::vector<int>{0, 1}));
    for (int i = 0; i < 4; ++i)
        form.Timer1Timer(); // frames 2 to 5 join them
    EXPECT_EQ(visible(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    form.Timer1Timer(); // tick 5 clears
    EXPECT_EQ(visible(), (std::vector<int>{6}));
    form.kreslitStopu->setChecked(true);
    for (int i = 0; i < 5; ++i)
        form.Timer1Timer(); // tick 10 would clear
    EXPECT_EQ(visible(), (std::vector<int>{6, 7, 8, 9, 10, 11}));
}

TEST_F(Playback, PlayWhilePausedStartsTheFileAgain) {
    play(records({0, 1, 2, 3}));
    form.Timer1Timer();
    form.Button4Click();
    EXPECT_FALSE(form.Timer1->enabled());
    form.Button3Click();
    EXPECT_TRUE(form.Timer1->enabled());
    EXPECT_EQ(form.Button4->text().toStdString(), "resume");
    // The counters are not reset: the first record (0) follows frame 1.
    form.Timer1Timer();
    QStringList lines = form.Memo1->toPlainText().split('\n');
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[2].section(' ', 0, 0).toStdString(), "0");
    EXPECT_EQ(lines[3].section(' ', 0, 0).toStdString(), "1");
}

TEST_F(Playback, AFileThatCannotBeOpenedStartsNothing) {
    StderrCapture errors;
    form.Button3Click(); // no file chosen yet
    form.OpenDialog1.fileName = QString::fromStdString(dir.path("missing.txt"));
    form.Button3Click();
    EXPECT_FALSE(form.Timer1->enabled());
    EXPECT_FALSE(form.playbackOpen());
    EXPECT_EQ(errors.text(), "Nelze otevřít soubor: není vybrán\nNelze otevřít soubor " +
                                 dir.path("missing.txt") + "\n");

    play(records({0, 1, 2}));
    form.OpenDialog1.fileName = QString::fromStdString(dir.path("missing.txt"));
    form.Button3Click(); // the running playback goes on
    EXPECT_TRUE(form.Timer1->enabled());
    EXPECT_EQ(tickLines(1), std::vector<int>{2});
}

// A file refused, or one with no record, is said in the status line too.
struct RefusedCase {
    const char* name;
    std::string file;      // "" for a directory, else the content written
    std::string status;    // part of the status line after a play and a tick
    std::string errorLine; // a part of the error line
};
void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}
class PlaybackRefused : public Playback, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(PlaybackRefused, ShowsTheReasonInTheStatusLine) {
    const RefusedCase& c = GetParam();
    StderrCapture errors;
    form.Timer1->setInterval(0xFFFFFFFFu);
    std::string path = dir.path("f");
    if (c.file.empty())
        QDir().mkdir(QString::fromStdString(path));
    else
        writeFile(path, c.file);
    form.OpenDialog1.fileName = QString::fromStdString(path);
    form.Button3Click();
    for (int i = 0; i < 3 && form.Timer1->enabled(); ++i)
        form.Timer1Timer();
    EXPECT_FALSE(form.playbackOpen());
    EXPECT_FALSE(form.Timer1->enabled());
    QString status = form.StatusBar->text();
    EXPECT_TRUE(status.contains(QString::fromStdString("Cannot play " + path + ": " + c.status)))
        << status.toStdString();
    EXPECT_NE(errors.text().find(c.errorLine), std::string::npos) << errors.text();
    // The next play clears it.
    writeFile(dir.path("good.txt"), records({0, 1}));
    form.OpenDialog1.fileName = QString::fromStdString(dir.path("good.txt"));
    form.Button3Click();
    EXPECT_FALSE(form.StatusBar->text().contains(QStringLiteral("Cannot play")));
}

INSTANTIATE_TEST_SUITE_P(
    Files, PlaybackRefused,
    ::testing::Values(RefusedCase{"directory", "", "is a directory", ": is a directory\n"},
                      RefusedCase{"binary", std::string("1 0 0\0 0", 9),
                                  "is not a text file (it holds a NUL byte)", "NUL byte)\n"},
                      RefusedCase{"empty", " \n", "it holds no record", ""},
                      RefusedCase{"not_a_recording", "hello world\n", "it is not a position file",
                                  "Soubor obsahuje jiný text než čísla: "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Playback, AMissingFileIsShownInTheStatusLine) {
    StderrCapture errors;
    form.OpenDialog1.fileName = QString::fromStdString(dir.path("missing.txt"));
    form.Button3Click();
    EXPECT_TRUE(form.StatusBar->text().contains(
        QString::fromStdString("Cannot play " + dir.path("missing.txt") + ": ")))
        << form.StatusBar->text().toStdString();
    EXPECT_EQ(errors.text(), "Nelze otevřít soubor " + dir.path("missing.txt") + "\n");
}

TEST_F(Playback, ATickWithoutAFileStopsTheTimer) {
    form.Button4Click(); // "pause" before any "play" switches the timer on
    EXPECT_TRUE(form.Timer1->enabled());
    form.Timer1Timer();
    EXPECT_FALSE(form.Timer1->enabled());
    EXPECT_EQ(memoLines(form), 0);
    EXPECT_EQ(form.playback.tickCount, 0);
}

TEST_F(Playback, TheTimerDrivesThePlayback) {
    writeFile(dir.path("positions.txt"), records({0, 1, 2, 3}));
    form.OpenDialog1.fileName = QString::fromStdString(dir.path("positions.txt"));
    form.Timer1->setInterval(1);
    form.Button3Click();
    EXPECT_TRUE(waitFor([&] { return !form.Timer1->enabled(); }));
    EXPECT_EQ(memoLines(form), 5);
    EXPECT_EQ(form.playback.tickCount, 3);
}

} // namespace
