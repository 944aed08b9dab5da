// examples/braitenberg in the walled example world on the real server, in
// lockstep for 60 simulated seconds: it moves and never touches a wall or
// obstacle. The world's wall contact is turned to "eliminate", so that a
// touch would end the robot and show on the verbose console.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "childprocess.h"
#include "serverprocess.h"

namespace {

TEST(Braitenberg, WandersTheWalledWorldWithoutTouching) {
    std::string world = readWholeFile(WALLED_WORLD_PATH);
    const std::string stop = "\"wallContact\": \"stop\"";
    size_t at = world.find(stop);
    ASSERT_NE(at, std::string::npos);
    world.replace(at, stop.size(), "\"wallContact\": \"eliminate\"");
    auto dir = std::filesystem::temp_directory_path() /
               ("arena_braitenberg_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "walled.json").string();
    std::ofstream(path) << world;

    ServerProcess server({"--world", path, "--verbose", "--lockstep", "--record", "run.txt"});
    ASSERT_TRUE(server.waitReady()) << server.err();
    ChildProcess robot(
        {BRAITENBERG_PATH, "--lockstep", "127.0.0.1", std::to_string(server.robotPort()), "60"});
    EXPECT_EQ(robot.wait(std::chrono::seconds(100)), 0) << robot.err();
    ASSERT_TRUE(server.waitForOut("robot 0 connection ended"));
    EXPECT_NE(server.out().find("robot 0 registered as \"Braitenberg\""), std::string::npos);
    EXPECT_EQ(server.out().find("eliminated"), std::string::npos) << server.out();
    server.type("a\n");
    EXPECT_EQ(server.wait(), 0);

    // The recording: a line per tick for robot 0, "frame id x y ...". It
    // ran the whole minute and went well away from its start place (-7, 3).
    std::istringstream recording(server.readFile("run.txt"));
    int lines = 0;
    double farthest = 0;
    for (std::string line; std::getline(recording, line);) {
        std::istringstream fields(line);
        double frame, id, x, y;
        if (!(fields >> frame >> id >> x >> y) || id != 0) continue;
        ++lines;
        farthest = std::max(farthest, std::hypot(x + 7, y - 3));
    }
    EXPECT_GE(lines, 1199);
    EXPECT_GT(farthest, 3.0);
    std::filesystem::remove_all(dir);
}

} // namespace
