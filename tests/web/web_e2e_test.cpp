// arenaweb over real sockets: its WebSocket and page against the real arenasrv,
// and against a stream server inside the test that sends chosen bytes.
#include <chrono>
#include <string>
#include <thread>
#include <utility> // before Boost.Asio 1.74, whose awaitable.hpp needs std::exchange
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

#include "net.h"
#include "serverprocess.h"
#include "testsocket.h"
#include "webserver.h"
#include "webtestsupport.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

using namespace arena::web;

namespace {

using namespace webtest;

// The body of a snapshot message: its robots.
std::string robotsOf(const std::string& message) {
    // The marker is 9 characters long, and the length leaves out the closing brace of the message.
    // For {"robots":[[1]]} of 16 characters, `at` is 1, so 5 characters are taken from position
    // 10: [[1]]. This works only while "robots" is the last member of the message; without the
    // marker the result is empty.
    size_t at = message.find("\"robots\":");
    return at == std::string::npos ? "" : message.substr(at + 9, message.size() - at - 10);
}

TEST(WebLive, SnapshotsOfTheRealServer) {
    ServerProcess server;
    ASSERT_TRUE(server.waitReady());
    RunningWeb web(liveOn(server.viewerPort()));
    Browser browser(web.port());
    TestSocket robot(server.robotPort());
    ASSERT_EQ(robot.request("connect", "Webby"), "1");
    // Only the first element spells out std::pair, because the type of the list is deduced from
    // it; the plain braces after it would give no type on their own.
    for (auto [command, value] : {std::pair{"Rcolor", "1"},
                                  {"Gcolor", "2"},
                                  {"Bcolor", "3"},
                                  {"positionX", "5"},
                                  {"positionY", "-3.25"}})
        ASSERT_EQ(robot.request(command, value), "1");
    browser.until("\"server\":\"connected\"");
    // Snapshots sent while the robot was still being set up may hold only some of the values, so
    // this waits for one that shows them all: id 0, the three colours, then x and y.
    std::string message = browser.until("[[0,1,2,3,5,-3.25,");
    EXPECT_EQ(message.rfind("{\"type\":\"snapshot\",\"seq\":", 0), 0u) << message;
    EXPECT_EQ(robotsOf(message), "[[0,1,2,3,5,-3.25,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]]");
}

TEST(WebLive, APauseOrAnIdNotGreaterStartsASnapshot) {
    StreamServer stream;
    RunningWeb web(liveOn(stream.port()));
    Browser browser(web.port());
    stream.accept();
    browser.until("\"server\":\"connected\"");
    ASSERT_TRUE(stream.send(rec(5, 1)));
    // Nothing follows robot 5, so only a pause can end its snapshot. Waiting for it here is also
    // what guarantees the pause before robot 6 is sent; sending both at once would put them in one
    // snapshot, as 6 is greater than 5.
    EXPECT_EQ(robotsOf(browser.until("\"type\":\"snapshot\"")), "[" + robotJson(5, 1) + "]");
    // Ids go on ascending, but after a pause: a new snapshot.
    ASSERT_TRUE(stream.send(rec(6, 2)));
    EXPECT_EQ(robotsOf(browser.until("\"type\":\"snapshot\"")), "[" + robotJson(6, 2) + "]");
    // One receive: two snapshots cut where the id stops growing.
    ASSERT_TRUE(stream.send(rec(1, 3) + rec(2, 3) + rec(0, 4) + rec(9, 4)));
    EXPECT_EQ(robotsOf(browser.until("\"type\":\"snapshot\"")),
              "[" + robotJson(1, 3) + "," + robotJson(2, 3) + "]");
    EXPECT_EQ(robotsOf(browser.until("\"type\":\"snapshot\"")),
              "[" + robotJson(0, 4) + "," + robotJson(9, 4) + "]");
}

TEST(WebLive, ServerGoneIsToldAndTheConnectionComesBack) {
    StreamServer stream;
    RunningWeb web(liveOn(stream.port()));
    Browser browser(web.port());
    stream.accept();
    browser.until("\"server\":\"connected\"");
    stream.drop();
    // Seen before the new accept, so that the "connected" awaited next belongs to the second
    // connection.
    browser.until("\"server\":\"waiting\"");
    stream.accept();
    browser.until("\"server\":\"connected\"");
    ASSERT_TRUE(stream.send(rec(3, 7)));
    EXPECT_EQ(robotsOf(browser.until("\"type\":\"snapshot\"")), "[" + robotJson(3, 7) + "]");
}

TEST(WebLive, TextThatIsNoStreamDropsTheConnection) {
    StreamServer stream;
    RunningWeb web(liveOn(stream.port()));
    Browser browser(web.port());
    stream.accept();
    browser.until("\"server\":\"connected\"");
    // 71,680 bytes without a single "$". The result of send is not checked, since the connection
    // may be closed while bytes are still going out.
    stream.send(std::string(70 * 1024, 'x'));
    browser.until("\"server\":\"waiting\"");
    stream.accept();
    browser.until("\"server\":\"connected\"");
}

TEST(WebLive, ABrowserThatStopsReadingHoldsNoOneBack) {
    StreamServer stream;
    RunningWeb web(liveOn(stream.port()));
    Browser stuck(web.port());
    Browser reader(web.port());
    stream.accept();
    reader.until("\"server\":\"connected\"");
    // 200 snapshots of 2,000 robots (about 180 kB each), far more than the
    // socket buffers of the browser that never reads.
    std::string snapshot;
    for (int id = 0; id < 2000; ++id)
        snapshot += rec(id);
    // Each copy begins with id 0 after the 1999 of the copy before, so the cuts need no pauses
    // between the sends.
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(stream.send(snapshot));
    ASSERT_TRUE(stream.send(rec(0, 999)));
    // The other records have x 0, so 999 marks the last snapshot alone. The test asks that the
    // newest state arrives, not how many of the 200 before it do.
    std::string last = reader.until(robotJson(0, 999));
    EXPECT_EQ(robotsOf(last), "[" + robotJson(0, 999) + "]");
}

TEST(WebPage, FilesWithTheirContentTypes) {
    StreamServer stream;
    // The stream only supplies a port here: accept() is not called, and the files are expected all
    // the same.
    RunningWeb web(liveOn(stream.port()));
    Reply page = fetch(web.port(), http::verb::get, "/");
    EXPECT_EQ(page.status, 200u);
    EXPECT_EQ(page.type, "text/html; charset=utf-8");
    EXPECT_NE(page.body.find("<canvas id=\"arena\">"), std::string::npos);
    Reply script = fetch(web.port(), http::verb::get, "/arenaweb.js");
    EXPECT_EQ(script.type, "text/javascript; charset=utf-8");
    EXPECT_EQ(fetch(web.port(), http::verb::get, "/arenaweb.css").type, "text/css; charset=utf-8");
    EXPECT_EQ(fetch(web.port(), http::verb::get, "/index.html?x=1").status, 200u);
    EXPECT_EQ(fetch(web.port(), http::verb::head, "/arenaweb.js").status, 200u);
    EXPECT_EQ(fetch(web.port(), http::verb::get, "/missing").status, 404u);
    EXPECT_EQ(fetch(web.port(), http::verb::get, "/recording").status, 404u); // live: none
    EXPECT_EQ(fetch(web.port(), http::verb::post, "/").status, 405u);
}

TEST(WebPlay, TheRecordingIsServedDecoded) {
    std::string dir = testing::TempDir();
    std::string path = dir + "/webplay.txt";
    {
        std::FILE* file = std::fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        // Each line gives frame, id, x and y first. The sixth to eighth numbers are taken from the
        // base colour 192, 192, 255: the second line's 200, -64, 0 give 192-200=-8, 192+64=256 and
        // 255, so the results are not clamped to 0..255.
        std::fputs("1 0 1.5 -2 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
                   "2 0 2.5 -2 0 200 -64 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0\n",
                   file);
        // Closing flushes the buffered text, so the file is complete before the server opens it.
        std::fclose(file);
    }
    WebOptions options;
    options.playFile = path;
    RunningWeb web(options);
    Browser browser(web.port());
    // next() rather than until(): the status must be the very first message, with the file name
    // stripped of its directory.
    EXPECT_EQ(browser.next(),
              "{\"type\":\"status\",\"mode\":\"play\",\"file\":\"webplay.txt\",\"frames\":2}");
    Reply recording = fetch(web.port(), http::verb::get, "/recording");
    EXPECT_EQ(recording.status, 200u);
    EXPECT_EQ(recording.type, "application/json");
    EXPECT_EQ(recording.body,
              "{\"type\":\"recording\",\"file\":\"webplay.txt\",\"frames\":["
              "{\"frame\":1,\"tick\":0,\"robots\":[[0,192,192,255,1.5,-2,0,0,0,0,0,0,0,0,0,0,0,0,"
              "0,0,0,0,0,0,0]]},"
              "{\"frame\":2,\"tick\":1,\"robots\":[[0,-8,256,255,2.5,-2,0,0,0,0,0,0,0,0,0,0,0,0,"
              "0,0,0,0,0,0,0]]}]}");
}

TEST(WebPlay, AFileThatCannotBeOpenedIsOneErrorLine) {
    WebOptions options;
    options.playFile = testing::TempDir() + "/no/such/file.txt";
    options.httpPort = 0;
    WebServer server(options);
    std::string error;
    EXPECT_FALSE(server.start(error));
    // The last part is the system's own text for a missing file, and the line carries no newline.
    EXPECT_EQ(error, "arenaweb: " + options.playFile + ": No such file or directory");
    EXPECT_EQ(server.failureCode(), 2);
}

struct ArgumentCase {
    const char* name;
    std::vector<const char*> argv;
    // -1 means the arguments are good and the program goes on; 0 is for help and 2 for a bad
    // argument.
    int exitCode;
    const char* errorText;
};

class WebArgumentsTest : public testing::TestWithParam<ArgumentCase> {};

TEST_P(WebArgumentsTest, ReadsFlags) {
    std::vector<const char*> argv = {"arenaweb"};
    // The list has no null pointer at its end, unlike the argv of main, so the parser must stop at
    // argc. The Missing case, with --play last, depends on this.
    argv.insert(argv.end(), GetParam().argv.begin(), GetParam().argv.end());
    WebOptions options;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    int exitCode = parseWebArguments(static_cast<int>(argv.size()), argv.data(), options);
    // Both captures end before the checks, so that failure messages are not swallowed by them.
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(exitCode, GetParam().exitCode);
    EXPECT_EQ(err, GetParam().errorText);
    if (exitCode == 0) {
        EXPECT_NE(out.find("--bind 0.0.0.0 opens the page"), std::string::npos);
    }
}

// Values are accepted both as "--port=9" and as "--http-port 0". Port 0 is refused for the arena
// server but allowed for HTTP, where it lets the system choose a free port.
INSTANTIATE_TEST_SUITE_P(
    Flags, WebArgumentsTest,
    testing::Values(
        ArgumentCase{"None", {}, -1, ""},
        ArgumentCase{
            "All", {"--server", "h", "--port=9", "--http-port", "0", "--bind", "::1"}, -1, ""},
        ArgumentCase{"Help", {"--help"}, 0, ""},
        ArgumentCase{
            "PortZero", {"--port", "0"}, 2, "arenaweb: --port: '0' is not a port (1 to 65535)\n"},
        ArgumentCase{"HttpPortTooLarge",
                     {"--http-port=70000"},
                     2,
                     "arenaweb: --http-port: '70000' is not a port (0 to 65535)\n"},
        ArgumentCase{"BadBind",
                     {"--bind", "everywhere"},
                     2,
                     "arenaweb: --bind: 'everywhere' is not an IP address\n"},
        ArgumentCase{
            "Unknown", {"--colour"}, 2, "arenaweb: unknown flag '--colour' (see --help)\n"},
        ArgumentCase{"Missing", {"--play"}, 2, "arenaweb: --play needs a value\n"},
        ArgumentCase{"WorldAndOrigins",
                     {"--world", "w.json", "--allow-origin", "http://a:1", "--allow-origin=https://b"},
                     -1,
                     ""},
        ArgumentCase{"BadOrigin",
                     {"--allow-origin", "evil.example"},
                     2,
                     "arenaweb: --allow-origin: 'evil.example' is not an origin such as "
                     "http://host:8080\n"},
        ArgumentCase{"Positional",
                     {"file.txt"},
                     2,
                     "arenaweb: unexpected argument 'file.txt' (see --help)\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WebArguments, DefaultsAndValues) {
    WebOptions options;
    const char* none[] = {"arenaweb"};
    ASSERT_EQ(parseWebArguments(1, none, options), -1);
    EXPECT_EQ(options.server, "localhost");
    EXPECT_EQ(options.port, 2222);
    EXPECT_EQ(options.httpPort, 8080);
    EXPECT_EQ(options.bind, "127.0.0.1");
    const char* some[] = {"arenaweb", "--server", "arena.lan", "--port=3333", "--http-port",
                          "0",        "--bind",   "0.0.0.0",   "--play",      "run.txt"};
    // The count must match the array: too small would drop flags, too large would read past its
    // end.
    ASSERT_EQ(parseWebArguments(10, some, options), -1);
    EXPECT_EQ(options.server, "arena.lan");
    EXPECT_EQ(options.port, 3333);
    EXPECT_EQ(options.httpPort, 0);
    EXPECT_EQ(options.bind, "0.0.0.0");
    EXPECT_EQ(options.playFile, "run.txt");
    EXPECT_TRUE(options.worldFile.empty());
    EXPECT_TRUE(options.allowedOrigins.empty());
    const char* more[] = {"arenaweb", "--world", "room.json", "--allow-origin",
                          "HTTP://Class.Example:80/", "--allow-origin", "https://b.example:8443"};
    ASSERT_EQ(parseWebArguments(7, more, options), -1);
    EXPECT_EQ(options.worldFile, "room.json");
    EXPECT_EQ(options.allowedOrigins,
              (std::vector<std::string>{"http://class.example", "https://b.example:8443"}));
}

} // namespace
