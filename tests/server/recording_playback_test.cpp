// A recorded lockstep run played back by the viewer's position-file reader
// puts every robot where the simulation had it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "commands.h"
#include "playback.h"
#include "serverprocess.h"
#include "testsocket.h"
#include "world.h"

using namespace arena::view;

namespace {

// The server process and an in-process world get the same commands, and the recording is then
// compared record by record with that world as it is ticked along.
TEST(RecordingPlayback, DrawsTheRobotsAtTheRecordedPlaces) {
    ServerProcess server({"--lockstep", "--ticks", "30", "--record", "run.txt"});
    ASSERT_TRUE(server.waitReady());
    TestSocket a(server.robotPort()), b(server.robotPort());
    ASSERT_EQ(a.request("connect", "a"), "1");
    ASSERT_EQ(b.request("connect", "b"), "1");
    a.request("setLeftMotor", "127");
    a.request("setRightMotor", "90");
    b.request("positionX", "10");
    b.request("Gcolor", "100");
    b.request("setLeftMotor", "-40");
    b.request("setRightMotor", "60");
    // The step of b is only sent, since in lockstep its reply waits until a steps too; waiting for
    // it here would block before a could ask. Both ask for far more than 30 ticks, so it is the
    // end of the run that answers a with 30.
    ASSERT_TRUE(b.sendBytes(std::string("step\n1000000") + '\0'));
    EXPECT_EQ(a.request("step", "1000000"), "30");
    // The process has to end before the file is read, so that the recording is complete.
    EXPECT_EQ(server.wait(), 0);

    // The same run in process.
    arena::World world;
    arena::executeCommand(world, 0, "connect", "a");
    arena::executeCommand(world, 1, "connect", "b");
    arena::executeCommand(world, 0, "setLeftMotor", "127");
    arena::executeCommand(world, 0, "setRightMotor", "90");
    // Gcolor is left out of this run, because the colour is checked against the plain number 100
    // below.
    arena::executeCommand(world, 1, "positionX", "10");
    arena::executeCommand(world, 1, "setLeftMotor", "-40");
    arena::executeCommand(world, 1, "setRightMotor", "60");

    std::string path = server.dir() + "/run.txt";
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    int lines = 0;
    for (int tick = 1; tick <= 30; ++tick) {
        arena::simulationTick(world);
        // The file holds one record per robot within each tick, in id order, so the loops must
        // nest this way.
        for (int id = 0; id < 2; ++id) {
            std::array<float, arena::protocol::positionFieldCount> values{};
            ASSERT_EQ(readValues(file, arena::protocol::positionFieldCount, values.data()),
                      ReadResult::complete);
            ++lines;
            auto robot = robotFromPlaybackValues(values);
            const arena::robotProperties& expected = world.robots[id];
            EXPECT_EQ(values[0], tick);
            EXPECT_EQ(robot.robotId, id);
            // The floats are compared exactly: a recorded value must read back as the same float,
            // not a near one.
            EXPECT_EQ(robot.positionX, expected.positionX) << "tick " << tick;
            EXPECT_EQ(robot.positionY, expected.positionY) << "tick " << tick;
            EXPECT_EQ(robot.rotation, expected.rotation) << "tick " << tick;
            EXPECT_EQ(robot.colorG, id == 1 ? 100 : 0);
            EXPECT_EQ(values[14], tick);
        }
    }
    std::array<float, arena::protocol::positionFieldCount> rest{};
    // Asking for one more value shows that nothing follows the 60th record.
    EXPECT_EQ(readValues(file, 1, rest.data()), ReadResult::endOfFile);
    std::fclose(file);
    EXPECT_EQ(lines, 60);
}

} // namespace
