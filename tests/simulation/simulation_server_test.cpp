// The simulation in-process against the real arenasrv under --lockstep: the
// same robots, start places and motor powers, tick by tick; every state field
// written with floatToString equals the server's "getState" text, the
// distances equal "distanceFromRobot", and the recording equals --record.

#include <gtest/gtest.h>

#include <arena/simulation.h>

#include <memory>
#include <ostream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "numbertext.h"
#include "serverprocess.h"
#include "testsocket.h"

namespace {

// "getState"'s text of one in-process state: 25 fields, each followed by ";", then "$".
std::string stateText(const float* s) {
    std::string text;
    for (int k = 0; k < arena::state::fields; ++k)
        text += arena::floatToString(s[k]) + ";";
    return text + "$";
}

struct Case {
    const char* name;
    const char* world; // a file of examples/worlds/, or "" for the empty plane
    // Where each robot is placed; nullopt keeps the place "connect" gave
    // (the world's start place for its id).
    std::vector<std::optional<arena::StartPlace>> starts;
    int ticks;
    bool eliminates; // the run has an elimination
    bool senses;     // the run has a sensor reading above 0
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class ServerIdentity : public ::testing::TestWithParam<Case> {};

TEST_P(ServerIdentity, EveryFieldDistanceAndRecordingLineEqualsTheServers) {
    const Case& c = GetParam();
    const int robots = static_cast<int>(c.starts.size());
    std::vector<std::string> args = {"--lockstep", "--start-after", std::to_string(robots),
                                     "--no-script", "--record", "run.txt"};
    arena::Simulation sim;
    if (*c.world) {
        std::string path = std::string(ARENA_SOURCE_DIR "/examples/worlds/") + c.world;
        args.insert(args.end(), {"--world", path});
        std::string error;
        ASSERT_TRUE(sim.loadWorld(path, error)) << error;
    }
    ServerProcess server(args);
    ASSERT_TRUE(server.waitReady()) << server.err();

    std::vector<std::unique_ptr<TestSocket>> sockets;
    for (int i = 0; i < robots; ++i) {
        sockets.push_back(std::make_unique<TestSocket>(server.robotPort()));
        TestSocket& robot = *sockets.back();
        const std::string name = "robot" + std::to_string(i);
        ASSERT_EQ(robot.request("connect", name), "1");
        ASSERT_EQ(robot.request("getMyId"), std::to_string(i));
        if (const auto& at = c.starts[i]) {
            robot.request("positionX", arena::floatToString(at->x));
            robot.request("positionY", arena::floatToString(at->y));
            robot.request("rotation", arena::floatToString(at->heading));
            sim.addRobot(*at, name);
        } else {
            sim.addRobot(name);
        }
    }

    std::vector<float> states(static_cast<size_t>(robots) * arena::state::fields);
    std::vector<float> distances(static_cast<size_t>(robots) * robots);
    std::vector<int32_t> actions(static_cast<size_t>(robots) * 2);
    sim.readStates(states.data());
    for (int i = 0; i < robots; ++i)
        ASSERT_EQ(stateText(&states[i * arena::state::fields]), sockets[i]->request("getState"))
            << "robot " << i << " before the first tick";

    bool eliminated = false, sensed = false;
    std::mt19937 random(7);
    std::string recording;
    int64_t frames = 0;
    for (int tick = 1; tick <= c.ticks; ++tick) {
        // Straight ahead at first (robots 1 and 2 of the empty plane meet),
        // then at random, mostly forward, now and then a power beyond full
        // scale, which is taken as it is.
        for (int32_t& power : actions)
            power = tick <= 25 ? 100
                    : tick % 37 == 0 ? 200
                                     : static_cast<int32_t>(random() % 255) - 90;
        for (int i = 0; i < robots; ++i) {
            sockets[i]->request("setLeftMotor", std::to_string(actions[2 * i]));
            sockets[i]->request("setRightMotor", std::to_string(actions[2 * i + 1]));
        }
        for (auto& robot : sockets)
            ASSERT_TRUE(robot->sendBytes(std::string("step\n1") + '\0'));
        for (auto& robot : sockets)
            ASSERT_EQ(robot->receiveOnce(), std::to_string(tick));

        sim.step(actions.data(), 1, states.data());
        ASSERT_EQ(sim.ticks(), tick);
        if (sim.appendRecording(recording, frames + 1) > 0) ++frames;
        for (int i = 0; i < robots; ++i) {
            eliminated = eliminated || !sim.alive(i);
            for (int k = 0; k < 8; ++k)
                sensed = sensed || states[i * arena::state::fields + arena::state::sensor0 + k] > 0;
        }
        for (int i = 0; i < robots; ++i)
            ASSERT_EQ(stateText(&states[i * arena::state::fields]), sockets[i]->request("getState"))
                << "robot " << i << " after tick " << tick;
        if (tick % 10 == 0) {
            sim.distances(distances.data());
            for (int i = 0; i < robots; ++i)
                for (int k = 0; k <= robots; ++k) {
                    const std::string mine =
                        k < robots ? arena::floatToString(distances[i * robots + k]) : "-1";
                    ASSERT_EQ(mine, sockets[i]->request("distanceFromRobot", std::to_string(k)))
                        << "robot " << i << " to " << k << " after tick " << tick;
                }
        }
    }
    server.type("a\n");
    ASSERT_EQ(server.wait(), 0) << server.err();
    EXPECT_GT(frames, 0);
    EXPECT_EQ(eliminated, c.eliminates);
    EXPECT_EQ(sensed, c.senses);
    EXPECT_EQ(recording, server.readFile("run.txt"));
}

using Place = std::optional<arena::StartPlace>;

INSTANTIATE_TEST_SUITE_P(
    Arenas, ServerIdentity,
    ::testing::Values(
        // Robots 1 and 2 meet head-on and are eliminated; robot 0 drives through.
        Case{"EmptyPlane",
             "",
             {Place({0.0f, 0.0f, 0.0f}), Place({-2.5f, 4.0f, 0.0f}), Place({2.5f, 4.0f, 3.14159f}),
              Place({-6.125f, -3.0f, 1.5f})},
             150, true, false},
        // Walls with "stop", posts, boxes and sensors; robot 1 at the file's start place.
        Case{"WalledWorld",
             "walled.json",
             {Place({-7.0f, 3.0f, 0.0f}), std::nullopt, Place({-2.0f, -1.0f, -1.5708f}),
              Place({3.0f, -5.0f, 0.3f}), Place({-8.5f, -5.5f, 2.5f})},
             200, false, true}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
