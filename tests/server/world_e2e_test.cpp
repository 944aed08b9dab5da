// The real arenasrv in a world (--world), and the console and script flags
// (--verbose, --script, --no-script), driven over loopback.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "serverprocess.h"
#include "testsocket.h"

namespace {

// A folder of world files for one test, removed at its end.
class WorldFiles {
  public:
    WorldFiles() {
        // The random number keeps test processes that run at the same time out of each other's
        // folders.
        dir_ = std::filesystem::temp_directory_path() /
               ("arena_world_e2e_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(dir_);
    }
    ~WorldFiles() {
        std::error_code ignored;
        // The overload with an error_code reports a failed removal without throwing; an exception
        // leaving a destructor would end the whole test program.
        std::filesystem::remove_all(dir_, ignored);
    }
    // Writes `text` as file `name`; its absolute path.
    std::string write(const std::string& name, const std::string& text) {
        std::string path = (dir_ / name).string();
        // The stream is a temporary and is destroyed at the end of this statement, so the text is
        // on file before a server gets the path. Binary mode keeps the bytes as given.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

  private:
    std::filesystem::path dir_;
};

// Waits for a stream record of robot `id` that satisfies `wanted`; that record.
template <class Wanted>
std::vector<std::string> recordOf(TestSocket& viewer, const std::string& id, Wanted wanted) {
    // Stays empty when the wait runs out, so callers check for 25 fields before they index into
    // the result.
    std::vector<std::string> found;
    std::string pending;
    waitUntil([&] {
        // A read may end inside a record. What lies before the last '$' is parsed and the rest is
        // kept for the next read: of "a$b$c", "a$b$" is parsed and "c" stays in pending.
        pending += viewer.receiveOnce(std::chrono::milliseconds(500));
        size_t end = pending.rfind('$');
        if (end == std::string::npos) return false;
        for (auto& fields : viewerRecords(pending.substr(0, end + 1)))
            if (fields.size() == 25 && fields[0] == id && wanted(fields)) found = fields;
        pending.erase(0, end + 1);
        return !found.empty();
    });
    return found;
}

// Runs one server on one world file and stops it when the test ends. The member files is declared
// before server and so destroyed after it, which keeps the folder in place until the process
// object is gone.
struct WorldServer {
    WorldFiles files;
    std::unique_ptr<ServerProcess> server;
    void start(const std::string& worldText, std::vector<std::string> more = {}) {
        std::vector<std::string> args = {"--world", files.write("w.json", worldText)};
        args.insert(args.end(), more.begin(), more.end());
        server = std::make_unique<ServerProcess>(args);
        ASSERT_TRUE(server->waitReady()) << server->out() << server->err();
    }
    ~WorldServer() {
        // A server that was not started or has already exited is left alone. A running one must
        // end with status 0, so a test that uses this struct also checks the normal stop.
        if (server && server->running()) {
            server->type("a\n");
            EXPECT_EQ(server->wait(), 0);
        }
    }
};

// A wall across the way 1.5 ahead of robot 0's start place (10, 20), heading
// 0: the 17-degree sensors read 466 (t = 1.5 / cos 17), the 49-degree ones 107.
TEST(WorldServer, SensorsSeeAWallAheadInTheReplyAndTheStream) {
    WorldServer w;
    // The readings fit 1000 * (1 - f / 2), where f is the ray's length less 0.5: 1.5 / cos 17 =
    // 1.5685 gives f = 1.0685 and 466, and 1.5 / cos 49 gives f = 1.786 and 107. The wall reaches
    // 5 to either side, well beyond the 1.73 at which the 49-degree rays meet it.
    w.start(R"({"walls": [[11.5, 15, 11.5, 25]], "starts": {"0": [10, 20, 0]}})");
    TestSocket robot(w.server->robotPort());
    ASSERT_EQ(robot.request("connect", "Seer"), "1");
    // Polled, because the robot may ask before a tick has worked out its sensors.
    ASSERT_TRUE(waitUntil([&] { return robot.request("getSensorValue", "0") == "466"; }));
    EXPECT_EQ(robot.request("getSensorValue", "7"), "466");
    EXPECT_EQ(robot.request("getSensorValue", "1"), "107");
    EXPECT_EQ(robot.request("getSensorValue", "6"), "107");
    for (const char* behind : {"2", "3", "4", "5"})
        EXPECT_EQ(robot.request("getSensorValue", behind), "0") << behind;

    TestSocket viewer(w.server->viewerPort());
    std::vector<std::string> fields =
        recordOf(viewer, "0", [](const auto& f) { return f[15] == "466"; });
    ASSERT_EQ(fields.size(), 25u);
    EXPECT_EQ(fields[4], "10");
    EXPECT_EQ(fields[5], "20");
    // Fields 15 to 22 are sensors 0 to 7 in order; fields 4 and 5 are the position.
    const std::vector<std::string> sensors(fields.begin() + 15, fields.begin() + 23);
    EXPECT_EQ(sensors, (std::vector<std::string>{"466", "107", "0", "0", "0", "0", "107", "466"}));
}

TEST(WorldServer, StartPlacesByIdWinOverNames) {
    WorldServer w;
    // Ids follow the order of connecting. Robot 0 has an entry only by name, robot 1 has one by
    // name and one by id, and robot 2 has neither and starts at the origin. The places are at
    // least 5 apart, so nobody is eliminated before the viewer looks.
    w.start(R"({"starts": {"Velotar": [3, 4, 1.5], "1": [7, 8, 0.25]}})");
    TestSocket first(w.server->robotPort()), second(w.server->robotPort()),
        third(w.server->robotPort());
    ASSERT_EQ(first.request("connect", "Velotar"), "1");
    ASSERT_EQ(second.request("connect", "Velotar"), "1");
    ASSERT_EQ(third.request("connect", "Other"), "1");
    TestSocket viewer(w.server->viewerPort());
    // The first complete record will do: no motor has been set, so the robots are still at their
    // start places.
    auto byName = recordOf(viewer, "0", [](const auto&) { return true; });
    ASSERT_EQ(byName.size(), 25u);
    EXPECT_EQ(byName[4], "3");
    EXPECT_EQ(byName[5], "4");
    EXPECT_EQ(byName[6], "1.5");
    auto byId = recordOf(viewer, "1", [](const auto&) { return true; });
    ASSERT_EQ(byId.size(), 25u);
    EXPECT_EQ(byId[4], "7");
    EXPECT_EQ(byId[5], "8");
    EXPECT_EQ(byId[6], "0.25");
    auto neither = recordOf(viewer, "2", [](const auto&) { return true; });
    ASSERT_EQ(neither.size(), 25u);
    EXPECT_EQ(neither[4], "0");
    EXPECT_EQ(neither[5], "0");
}

// Full power towards a wall at x = 2 from the origin.
struct Contact {
    // Goes into the JSON and also names the test, so it may hold only letters, digits and
    // underscores.
    std::string wallContact;
    bool staysAlive;
};

class WallContact : public testing::TestWithParam<Contact> {};

TEST_P(WallContact, RobotDrivingIntoAWall) {
    WorldServer w;
    // The raw string ends with the opening quote of the value; the last piece closes the value and
    // the object.
    w.start(R"({"walls": [[2, -5, 2, 5]], "wallContact": ")" + GetParam().wallContact + "\"}");
    TestSocket robot(w.server->robotPort());
    ASSERT_EQ(robot.request("connect", "Driver"), "1");
    // A tick may fall between these two requests and turn the robot a little, so the checks below
    // are bounds, not exact values.
    robot.request("setLeftMotor", "127");
    robot.request("setRightMotor", "127");
    if (GetParam().staysAlive) {
        // The wheels turn on (the encoders count 6 units of travel) while the
        // robot stays where its body last did not touch the wall.
        ASSERT_TRUE(waitUntil([&] { return std::stoi(robot.request("encoder", "left")) > 6000; }));
        EXPECT_EQ(robot.request("amIAlive"), "1");
        TestSocket viewer(w.server->viewerPort());
        auto fields = recordOf(viewer, "0", [](const auto&) { return true; });
        ASSERT_EQ(fields.size(), 25u);
        float x = std::stof(fields[4]);
        // The body reaches 0.5 from its centre, so the centre stops at 2 - 0.5 = 1.5 or before.
        // Full speed is 15, at most 0.75 in a tick, which puts the last free place at about 0.75
        // or beyond. There the 17-degree sensor reads about 596, hence the 590 below.
        EXPECT_LE(x, 1.5f);
        EXPECT_GT(x, 0.5f);
        // At most one tick's travel (0.75) short of touching: the 17-degree
        // ray meets the wall within f = 1.25 / cos 17 - 0.5 = 0.81.
        EXPECT_GT(std::stoi(robot.request("getSensorValue", "0")), 590);
    } else {
        // An eliminated robot keeps its connection, so it can ask about itself until the contact
        // has happened.
        ASSERT_TRUE(waitUntil([&] { return robot.request("amIAlive") == "0"; }));
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, WallContact,
                         testing::Values(Contact{"stop", true}, Contact{"eliminate", false}),
                         [](const auto& info) { return info.param.wallContact; });

struct BadWorld {
    std::string name;
    std::string text;
    // Together with that prefix and a newline this is all of the error output, so it must match to
    // the letter.
    std::string error; // after "arenasrv: <path>: "
};

class MalformedWorld : public testing::TestWithParam<BadWorld> {};

TEST_P(MalformedWorld, OneErrorLineAndNonZeroExitBeforeListening) {
    WorldFiles files;
    std::string path = files.write("bad.json", GetParam().text);
    ServerProcess server({"--world", path});
    // Waiting for the exit first makes both outputs complete. The empty standard output shows that
    // the file is refused before the server prints its waiting line.
    EXPECT_EQ(server.wait(), 1);
    EXPECT_EQ(server.err(), "arenasrv: " + path + ": " + GetParam().error + "\n");
    EXPECT_EQ(server.out(), "");
}

// Syntax breaks off with the outer array open: the text has 23 characters, so the error is at
// column 24, just past its end. Content is valid JSON with a radius of -1, and its error names the
// place in the document, not a line and column.
INSTANTIATE_TEST_SUITE_P(
    Files, MalformedWorld,
    testing::Values(BadWorld{"Syntax", "{\"walls\": [[0, 0, 1, 1]",
                             "line 1, column 24: syntax error while parsing array - unexpected "
                             "end of input; expected ']'"},
                    BadWorld{"Content", R"({"circles": [[0, 0, -1]]})",
                             "$.circles[0]: expected [x, y, r] with r > 0"}),
    [](const auto& info) { return info.param.name; });

TEST(MalformedWorldFile, MissingFileIsNamed) {
    ServerProcess server({"--world", "/nonexistent/world.json"});
    EXPECT_EQ(server.wait(), 1);
    EXPECT_EQ(server.err(), "arenasrv: /nonexistent/world.json: cannot be read as a world file\n");
}

TEST(MalformedWorldFile, DirectoryIsRefusedAsOne) {
    WorldFiles files;
    // WorldFiles keeps its folder to itself, so the path comes from a file written into it. An
    // existing directory has its own message, unlike the missing file above.
    const std::string dir =
        std::filesystem::path(files.write("w.json", "{}")).parent_path().string();
    ServerProcess server({"--world", dir});
    EXPECT_EQ(server.wait(), 1);
    EXPECT_EQ(server.err(), "arenasrv: " + dir + ": is a directory\n");
    EXPECT_EQ(server.out(), "");
}

// Robot 0 registers at the origin and leaves; a newcomer at the origin is not
// eliminated by its departed record.
TEST(OriginTrap, DepartedRobotZeroEliminatesNobody) {
    ServerProcess server;
    ASSERT_TRUE(server.waitReady());
    {
        TestSocket departed(server.robotPort());
        ASSERT_EQ(departed.request("connect", "First"), "1");
        // A string built from a literal leaves out the terminating zero, so the zero byte after
        // the request is added by hand.
        ASSERT_TRUE(departed.sendBytes(std::string("finish\n") + '\0'));
        // Waits until the server has closed the connection, so robot 0 has departed before the
        // others connect.
        EXPECT_TRUE(departed.waitClosed());
    }
    TestSocket never(server.robotPort()); // id 1: never sends "connect"
    EXPECT_EQ(never.request("getMyId"), "1");
    TestSocket newcomer(server.robotPort());
    ASSERT_EQ(newcomer.request("connect", "Second"), "1");
    // A tick has measured the newcomer once it has distances to all three.
    ASSERT_TRUE(waitUntil([&] { return newcomer.request("numberOfRobots") == "3"; }));
    EXPECT_EQ(newcomer.request("amIAlive"), "1");
    EXPECT_EQ(newcomer.request("distanceFromRobot", "0"), "0");
    EXPECT_EQ(newcomer.request("distanceFromRobot", "1"), "0");
    server.type("a\n");
    EXPECT_EQ(server.wait(), 0);
}

TEST(Verbose, RegistrationEliminationFinishAndEnd) {
    ServerProcess server({"--verbose"});
    ASSERT_TRUE(server.waitReady());
    TestSocket first(server.robotPort()), second(server.robotPort());
    ASSERT_EQ(first.request("connect", "Velotar"), "1");
    ASSERT_EQ(second.request("connect", "Blesk"), "1");
    second.request("positionX", "0.5");
    // The robot sends "finish" only after its elimination, so the log gets a line for each of the
    // two events.
    ASSERT_TRUE(waitUntil([&] { return second.request("amIAlive") == "0"; }));
    ASSERT_TRUE(second.sendBytes(std::string("finish\n") + '\0'));
    EXPECT_TRUE(second.waitClosed());
    // This is the last of the five expected lines; once it has arrived, the copy taken next holds
    // the others too.
    ASSERT_TRUE(server.waitForOut("robot 1 connection ended\n"));
    const std::string out = server.out();
    // Tick numbers depend on timing and are matched as digits. Each pattern is searched for on its
    // own, so the order of the lines is not checked.
    const std::vector<std::string> expected = {
        R"(\[tick \d+\] robot 0 registered as "Velotar" from 127\.0\.0\.1\n)",
        R"(\[tick \d+\] robot 1 registered as "Blesk" from 127\.0\.0\.1\n)",
        R"(\[tick \d+\] robot 1 eliminated by robot 0 at \(0\.5, 0\)\n)",
        R"(\[tick \d+\] robot 1 finished\n)",
        R"(\[tick \d+\] robot 1 connection ended\n)",
    };
    for (const std::string& line : expected)
        EXPECT_TRUE(std::regex_search(out, std::regex(line))) << line << "\nin\n" << out;
    server.type("a\n");
    EXPECT_EQ(server.wait(), 0);
}

TEST(Verbose, SilentWithoutTheFlag) {
    ServerProcess server;
    ASSERT_TRUE(server.waitReady());
    {
        // The socket closes at the end of this block, so the run has a registration and a
        // departing robot to be silent about.
        TestSocket robot(server.robotPort());
        ASSERT_EQ(robot.request("connect", "Quiet"), "1");
    }
    server.type("a\n");
    EXPECT_EQ(server.wait(), 0);
    // Searched after the exit, when no more output can follow.
    EXPECT_EQ(server.out().find("[tick"), std::string::npos) << server.out();
}

TEST(Script, WrittenUnderTheGivenNameOrNotAtAll) {
    const std::string ending = ")\r\n--konec skriptu";
    {
        ServerProcess server({"--script", "other.ms"});
        ASSERT_TRUE(server.waitReady());
        TestSocket robot(server.robotPort());
        ASSERT_EQ(robot.request("connect", "Scripted"), "1");
        // The count turns 1 once a tick has measured the robot, so the run holds at least one tick
        // before it is stopped.
        ASSERT_TRUE(waitUntil([&] { return robot.request("numberOfRobots") == "1"; }));
        server.type("a\n");
        EXPECT_EQ(server.wait(), 0);
        // Read after the exit, so the closing text is looked for in a finished file.
        std::string script = server.readFile("other.ms");
        EXPECT_NE(script.find(ending), std::string::npos) << script;
        // The given name replaces the default one; no second copy is written.
        EXPECT_FALSE(std::filesystem::exists(server.dir() + "/outputSimulation.ms"));
    }
    {
        ServerProcess server({"--no-script"});
        ASSERT_TRUE(server.waitReady());
        TestSocket robot(server.robotPort());
        ASSERT_EQ(robot.request("connect", "Unscripted"), "1");
        ASSERT_TRUE(waitUntil([&] { return robot.request("numberOfRobots") == "1"; }));
        server.type("a\n");
        EXPECT_EQ(server.wait(), 0);
        // The run has a robot and a tick like the one above, so the absent file is the flag's
        // doing, not that of an empty run.
        EXPECT_FALSE(std::filesystem::exists(server.dir() + "/outputSimulation.ms"));
    }
}

} // namespace
