/*
 * Checks the animation script byte by byte, from the fixed header through the frames to the
 * ending. Most tests drive single frames by hand: they change a robot table, write a frame into an
 * in-memory stream and compare the text. The frame counter and a copy of the table are carried
 * from one frame to the next, because each line gives the movement since that copy. The last two
 * tests run the export loop itself on the test's own thread, with the stop already requested so
 * that it returns.
 */
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <utility>

#include "exportframe.h"
#include "pacing.h"
#include "serverstate.h"
#include <sys/stat.h>
#include <unistd.h>

using namespace arena;

namespace {

// This float lies about 4.4e-8 above pi/2, which is 90.0000025 degrees in exact arithmetic, so the
// 90.000000 expected below also depends on how the conversion rounds.
constexpr float nearestHalfPi = 1.57079637f;

// The text the export writes, captured from an in-memory file.
struct Script {
    // The buffer and size must be declared before the stream: members are initialised in this
    // order, and open_memstream is given their addresses. Declared after it, their own
    // initialisers would overwrite what it had stored.
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* file = open_memstream(&buffer, &size);
    ~Script() {
        // The stream is closed first, since closing may still write to the buffer; the buffer then
        // belongs to the caller and has to be freed.
        std::fclose(file);
        std::free(buffer);
    }
    std::string text() {
        // The buffer pointer and size are only up to date after a flush, and a later write may
        // move the buffer, so the text is returned as a copy.
        std::fflush(file);
        return std::string(buffer, size);
    }
};

// The accented letters are single bytes, not UTF-8, and the lines end in CR LF. Frame 0 places
// robots 000 to 009 at the origin whether or not they ever register.
const std::string header = "resetMaxFile #noprompt\t--resetuje sc\xE9nu\r\n"
                           "\r\n"
                           "if (queryBox\"Chcete importovat vlastn\xED model?\" beep:true)\r\n"
                           "then\r\n"
                           "(\r\n"
                           "\tmax file import\t\t-- otevre dialog importu(\r\n"
                           ")\r\n"
                           "else\r\n"
                           "(\r\n"
                           "\tbox isSelected:on\t\t-- bude pouzita krychle\r\n"
                           "\t$.name = \"robot000\"\r\n"
                           ")\r\n"
                           "for i=1 to 10 do ( maxOps.cloneNodes $ cloneType:#copy )\r\n"
                           "set animate on\r\n"
                           "\r\n"
                           "sliderTime = 0f\r\n"
                           "select #($robot000); $.pos = [0,0,0]; rotate $ (eulerangles 0 0 0)\r\n"
                           "select #($robot001); $.pos = [0,0,0]; rotate $ (eulerangles 0 0 0)\r\n"
                           "select #($robot002); $.pos = [0,0,0]; rotate $ (eulerangles 0 0 0)\r\n"
                           "select #($robot003); $.pos = [0,0,0]; rotate $ (eulerangles 0 0 0)\r\n"
                           "select #($robot004); $.pos = [0,0,0]; rotate $ (eulerangles 0 0 0)\r\n"
                           "select #($robot005); $.pos = [0,0,0]; rotate $ (eulerangles 0 0 0)\r\n"
                           "select #($robot006); $.pos = [0,0,0]; rotate $ (eulerangles 0 0 0)\r\n"
                           "select #($robot007); $.pos = [0,0,0]; rotate $ (eulerangles 0 0 0)\r\n"
                           "select #($robot008); $.pos = [0,0,0]; rotate $ (eulerangles 0 0 0)\r\n"
                           "select #($robot009); $.pos = [0,0,0]; rotate $ (eulerangles 0 0 0)\r\n"
                           "\r\n";
const std::string ending = ")\r\n--konec skriptu";

// A table and the export's state between frames, written to an in-memory file.
struct ScriptFrames : testing::Test {
    // GoogleTest builds a new fixture for each test, so each one starts with an empty script and
    // table.
    Script script;
    RobotTable robots;
    int actualTime = 1;
    TableCopy lastRobots;

    // The frames count from `time`, against the table as it is now.
    void startAt(int time) {
        actualTime = time;
        // Changes made to the table before this call produce no movement in the next frame; those
        // made after it do.
        lastRobots = TableCopy::of(robots);
    }
};

TEST_F(ScriptFrames, WholeFileOfAShortRun) {
    writeHeaderText(script.file);
    robots[0] = registrationRecord("still");
    startAt(1);

    // Frame 1: robot 0 has not moved.
    writeFrame(script.file, robots, actualTime, lastRobots);
    // Robot 1 registers: held back in frame 2. Robot 0 moves by 1.0 in X and a quarter turn.
    robots[1] = registrationRecord("late");
    // A move is written as the previous position minus the present one, times 10: (0 - 1.0) * 10
    // gives -10.000000. The turn keeps its sign, and no turn prints as -0.000000.
    robots[0].positionX = 1.0f;
    robots[0].rotation = nearestHalfPi;
    writeFrame(script.file, robots, actualTime, lastRobots);
    // Frame 3: robot 1 moved since it was held back; robot 0 is finished and gets no line.
    robots[1].positionY = -0.5f;
    // Only the alive flag is cleared; the record stays in the table.
    robots[0].alive = false;
    writeFrame(script.file, robots, actualTime, lastRobots);
    writeScriptEnding(script.file);

    // Each of the three frames advances the counter by one, from 1 to 4.
    EXPECT_EQ(actualTime, 4);
    EXPECT_EQ(script.text(), header +
                                 "sliderTime = 1f\r\n"
                                 "\tselect #($robot000); move $ [0.000000,0.000000,0]; rotate $ "
                                 "(eulerangles 0 0 -0.000000)\r\n"
                                 "sliderTime = 2f\r\n"
                                 "\tselect #($robot000); move $ [-10.000000,0.000000,0]; rotate $ "
                                 "(eulerangles 0 0 90.000000)\r\n"
                                 "sliderTime = 3f\r\n"
                                 "\tselect #($robot001); move $ [0.000000,5.000000,0]; rotate $ "
                                 "(eulerangles 0 0 -0.000000)\r\n" +
                                 ending);
}

// A frame taken under the lock is written later, after commands have
// changed the table: the text shows the table as it was taken.
TEST_F(ScriptFrames, CapturedFrameIsTheTableWhenTaken) {
    robots[0] = registrationRecord("mover");
    startAt(5);
    robots[0].positionX = 0.5f;
    // Capturing needs the counter and the previous copy, while the later write is given only the
    // file and the frame, so it can run without the table.
    CapturedFrame frame = captureFrame(robots, actualTime, lastRobots);
    robots[0].positionX = 3.0f;
    robots[0].alive = false;
    writeCapturedFrame(script.file, frame);
    EXPECT_EQ(actualTime, 6);
    // The copy holds the captured 0.5, not the later 3.0, so the next frame would measure from
    // what this one wrote.
    EXPECT_EQ(lastRobots.at(0).positionX, 0.5f);
    EXPECT_EQ(script.text(), "sliderTime = 5f\r\n"
                             "\tselect #($robot000); move $ [-5.000000,0.000000,0]; rotate $ "
                             "(eulerangles 0 0 -0.000000)\r\n");
}

// Numbers are padded to at least three digits and never cut: 12 becomes robot012 and 1234 becomes
// robot1234. Both were in the copy taken by startAt, so the highest number is not held back here.
TEST_F(ScriptFrames, RobotNumbersAboveNineAndRecordsMadeByTheWalk) {
    robots[12] = registrationRecord("twelve");
    robots[1234] = registrationRecord("many");
    startAt(7);
    writeFrame(script.file, robots, actualTime, lastRobots);
    // The walk created every number up to 1234; only the alive ones get lines,
    // measured against a fresh pose for numbers the previous copy lacked.
    EXPECT_EQ(robots.size(), 1235u);
    EXPECT_EQ(script.text(), "sliderTime = 7f\r\n"
                             "\tselect #($robot012); move $ [0.000000,0.000000,0]; rotate $ "
                             "(eulerangles 0 0 -0.000000)\r\n"
                             "\tselect #($robot1234); move $ [0.000000,0.000000,0]; rotate $ "
                             "(eulerangles 0 0 -0.000000)\r\n");
}

// The copy knows only robot 0 when the table grows by two. Robot 1 gets a line at once, measured
// from a fresh pose at 0, so 0.25 gives -2.500000; robot 2, the highest number, has to wait.
TEST_F(ScriptFrames, TwoRobotsRegisteringBetweenFramesHoldBackOnlyTheHigher) {
    robots[0] = registrationRecord("zero");
    startAt(1);
    robots[1] = registrationRecord("one");
    robots[1].positionX = 0.25f;
    robots[2] = registrationRecord("two");
    writeFrame(script.file, robots, actualTime, lastRobots);
    EXPECT_EQ(script.text(), "sliderTime = 1f\r\n"
                             "\tselect #($robot000); move $ [0.000000,0.000000,0]; rotate $ "
                             "(eulerangles 0 0 -0.000000)\r\n"
                             "\tselect #($robot001); move $ [-2.500000,0.000000,0]; rotate $ "
                             "(eulerangles 0 0 -0.000000)\r\n");
}

TEST(Script, FileOfAServerStoppedBeforeAnyRobot) {
    // A writable array is needed, because mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/arena-script-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/outputSimulation.ms";
    ServerState state;
    state.stopRequested = true;
    // The script is passed as a temporary, so it is closed, and its text flushed, by the end of
    // this statement, before the file is opened again for reading.
    exportLoop(state, openScript(path));
    // Binary mode keeps the CR LF pairs and the single-byte letters as they were written.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::string text;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        text.append(chunk, n);
    std::fclose(file);
    // The file goes first, since rmdir removes only an empty directory.
    std::remove(path.c_str());
    rmdir(dir);
    EXPECT_EQ(text, header + ending);
}

TEST(Script, UncreatableFileLeavesTheThreadWorking) {
    ServerState state;
    // Set before the loop is entered; otherwise the call below would not return, as no other
    // thread is there to stop it.
    state.stopRequested = true;
    testing::internal::CaptureStderr();
    OwnedFile script = openScript("/nonexistent-dir/outputSimulation.ms");
    // Fetching the captured text also ends the capture, and the message has to name the file.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("outputSimulation.ms"),
              std::string::npos);
    EXPECT_EQ(script, nullptr);
    // With no file the loop must still run and return; coming back from this call without a crash
    // is the check.
    exportLoop(state, std::move(script));
}

} // namespace
