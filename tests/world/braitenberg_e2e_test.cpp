// examples/braitenberg in the walled example world on the real server, for a
// bounded time in real time: it moves and never touches a wall or obstacle.
// The world's wall contact is turned to "eliminate", so that a touch would
// end the robot and show on the verbose console.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "childprocess.h"
#include "serverprocess.h"
#include "testsocket.h"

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

    ServerProcess server({"--world", path, "--verbose"});
    ASSERT_TRUE(server.waitReady()) << server.err();
    ChildProcess robot({BRAITENBERG_PATH, "127.0.0.1", std::to_string(server.robotPort()), "8"});
    ASSERT_TRUE(server.waitForOut("robot 0 registered as \"Braitenberg\""));

    // It leaves its start place (-7, 3).
    TestSocket viewer(server.viewerPort());
    bool moved = waitUntil([&] {
        std::string stream = viewer.receiveOnce(std::chrono::milliseconds(500));
        std::istringstream in(stream);
        for (std::string record; std::getline(in, record, '$');) {
            std::istringstream fields(record);
            std::string id, r, g, b, x, y;
            std::getline(fields, id, ';');
            std::getline(fields, r, ';');
            std::getline(fields, g, ';');
            std::getline(fields, b, ';');
            std::getline(fields, x, ';');
            std::getline(fields, y, ';');
            if (id == "0" && !x.empty() && !y.empty() &&
                (std::abs(std::stof(x) + 7) > 1 || std::abs(std::stof(y) - 3) > 1))
                return true;
        }
        return false;
    });
    EXPECT_TRUE(moved);

    EXPECT_EQ(robot.wait(std::chrono::seconds(60)), 0) << robot.err();
    ASSERT_TRUE(server.waitForOut("robot 0 connection ended"));
    EXPECT_EQ(server.out().find("eliminated"), std::string::npos) << server.out();
    server.type("a\n");
    EXPECT_EQ(server.wait(), 0);
    std::filesystem::remove_all(dir);
}

} // namespace
