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

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// A record of robot `id` at x = `x`; every other field 0.
std::string rec(int id, int x = 0) {
    // Fields 1 to 5 are written here, the loop adds the twenty zeros of fields 6 to 25.
    std::string text = std::to_string(id) + ";0;0;0;" + std::to_string(x) + ";";
    for (int field = 6; field <= 25; ++field)
        text += "0;";
    return text + "$";
}

// The JSON array arenaweb sends for rec(id, x).
std::string robotJson(int id, int x = 0) {
    // Five leading values and twenty zeros, in the order of the stream's fields. The text is
    // compared literally, so it must have no spaces.
    return "[" + std::to_string(id) + ",0,0,0," + std::to_string(x) +
           ",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]";
}

// arenaweb in this process, on a free page port, in a thread of its own.
class RunningWeb {
  public:
    // The comma expression sets the port to 0 in this constructor's own copy of the options before
    // server_ is built from it. Whatever port a test asked for is therefore replaced by a free
    // one, which port() reports.
    explicit RunningWeb(WebOptions options) : server_((options.httpPort = 0, options)) {
        std::string error;
        // Starting happens on the test's thread, so an error can be reported here and the port is
        // known when the constructor returns. The thread is created after a successful start and
        // does nothing but run the server.
        started_ = server_.start(error);
        EXPECT_TRUE(started_) << error;
        if (started_) thread_ = std::thread([this] { server_.run(false); });
    }
    ~RunningWeb() {
        // The stop must come before the join, which waits for run to return. After a failed start
        // there is no thread, hence the joinable check; destroying a thread that is still joinable
        // would end the whole program.
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }
    uint16_t port() const { return server_.httpPort(); }

  private:
    WebServer server_;
    bool started_ = false;
    // Works on server_, so it has to be joined before the members are destroyed.
    std::thread thread_;
};

// A browser's WebSocket, reading whole messages.
class Browser {
  public:
    explicit Browser(uint16_t port) : ws_(io_) {
        // Connecting and the WebSocket handshake both block, so a constructed Browser is ready to
        // read. A failure in either throws, which googletest reports as a failed test.
        ws_.next_layer().connect({asio::ip::make_address("127.0.0.1"), port});
        ws_.handshake("127.0.0.1", "/stream");
    }
    // Blocks until one complete message has come and throws when the connection ends. Messages
    // queue up in order, so a test sees them as they were sent.
    std::string next() {
        beast::flat_buffer buffer;
        ws_.read(buffer);
        return beast::buffers_to_string(buffer.data());
    }
    // Reads until a message holds `text`; returns that message.
    std::string until(const std::string& text) {
        // Messages that do not match are dropped for good. Successive calls must therefore ask for
        // things in the order in which they are sent.
        for (;;) {
            std::string message = next();
            if (message.find(text) != std::string::npos) return message;
        }
    }

  private:
    // Declared before ws_, which is constructed from it and must be destroyed first.
    asio::io_context io_;
    websocket::stream<tcp::socket> ws_;
};

// The body of a snapshot message: its robots.
std::string robotsOf(const std::string& message) {
    // The key with its quotes and colon is 9 characters long, so the body begins at + 9; taking 10
    // off the length also leaves out the closing brace of the message. For example,
    // {"seq":8,"robots":[]} gives []. A message without robots gives an empty string.
    size_t at = message.find("\"robots\":");
    return at == std::string::npos ? "" : message.substr(at + 9, message.size() - at - 10);
}

// A stand-in for the server's viewer port.
class StreamServer {
  public:
    // Port 0 lets the system choose, and localPort then finds out which port it was. The socket
    // listens from here on, so arenaweb can connect before the test gets round to calling
    // accept().
    StreamServer() {
        net::ListenError error;
        listener_ = net::listenTcp(0, 4, error);
        port_ = net::localPort(listener_.fd());
    }
    uint16_t port() const { return port_; }
    // Waits for arenaweb to connect.
    void accept() { peer_ = net::Socket(::accept(listener_.fd(), nullptr, nullptr)); }
    // Needs an accept() before it, as the bytes go to the connection taken last.
    bool send(const std::string& bytes) {
        return net::sendAll(peer_.fd(), bytes.data(), bytes.size());
    }
    // Closes just the connection. The listener stays open, so arenaweb can connect again and a
    // second accept() picks that up.
    void drop() { peer_.close(); }

  private:
    net::Socket listener_;
    net::Socket peer_;
    uint16_t port_ = 0;
};

// Leaves playFile unset, which is what makes arenaweb follow a server instead of showing a
// recording.
WebOptions liveOn(uint16_t port) {
    WebOptions options;
    options.server = "127.0.0.1";
    options.port = port;
    return options;
}

TEST(WebLive, SnapshotsOfTheRealServer) {
    ServerProcess server;
    ASSERT_TRUE(server.waitReady());
    RunningWeb web(liveOn(server.viewerPort()));
    Browser browser(web.port());
    TestSocket robot(server.robotPort());
    ASSERT_EQ(robot.request("connect", "Webby"), "1");
    // The first element alone names its type; the list's element type is deduced from it, and the
    // plain braces that follow are converted to it.
    for (auto [command, value] : {std::pair{"Rcolor", "1"},
                                  {"Gcolor", "2"},
                                  {"Bcolor", "3"},
                                  {"positionX", "5"},
                                  {"positionY", "-3.25"}})
        ASSERT_EQ(robot.request(command, value), "1");
    browser.until("\"server\":\"connected\"");
    // The five values are set by separate requests, so earlier snapshots may show some of them
    // still at their old value. Waiting for the full beginning of the record skips those.
    std::string message = browser.until("[[0,1,2,3,5,-3.25,");
    // Searching backwards from position 0 can match nowhere but at the start. The number after
    // "seq" is left open because it depends on how many snapshots went before.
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
    // Nothing follows this record, so only the pause can complete its snapshot. Waiting for it
    // here also makes sure that the pause has passed before robot 6 is sent.
    EXPECT_EQ(robotsOf(browser.until("\"type\":\"snapshot\"")), "[" + robotJson(5, 1) + "]");
    // Ids go on ascending, but after a pause: a new snapshot.
    ASSERT_TRUE(stream.send(rec(6, 2)));
    EXPECT_EQ(robotsOf(browser.until("\"type\":\"snapshot\"")), "[" + robotJson(6, 2) + "]");
    // One receive: two snapshots cut where the id stops growing.
    ASSERT_TRUE(stream.send(rec(1, 3) + rec(2, 3) + rec(0, 4) + rec(9, 4)));
    // The ids arrive as 1, 2, 0, 9. The 0 is not greater than 2 and ends the first snapshot; 0 and
    // 9 form the second, which the pause ends.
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
    // Reading up to "waiting" first means that the "connected" found below belongs to the new
    // connection.
    browser.until("\"server\":\"waiting\"");
    // Blocks until arenaweb has connected again by itself; the test does nothing to prompt it.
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
    // These 71,680 bytes hold no "$" and must stay more than SnapshotCutter::maxPendingText for
    // the cutter to give up. The result of send is not checked, since arenaweb may close the
    // connection while bytes are still on their way.
    stream.send(std::string(70 * 1024, 'x'));
    browser.until("\"server\":\"waiting\"");
    stream.accept();
    browser.until("\"server\":\"connected\"");
}

TEST(WebLive, ABrowserThatStopsReadingHoldsNoOneBack) {
    StreamServer stream;
    RunningWeb web(liveOn(stream.port()));
    // Completes its handshake but never calls next(), so what is sent to it piles up.
    Browser stuck(web.port());
    Browser reader(web.port());
    stream.accept();
    reader.until("\"server\":\"connected\"");
    // 200 snapshots of 2,000 robots (about 180 kB each), far more than the
    // socket buffers of the browser that never reads.
    std::string snapshot;
    // Ascending ids make this one snapshot. When the same text is sent again, its id 0 after 1999
    // cuts the stream, so no pauses are needed between the copies.
    for (int id = 0; id < 2000; ++id)
        snapshot += rec(id);
    // If arenaweb waited for the stuck browser, it would stop receiving and these sends would
    // block once the buffers were full.
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(stream.send(snapshot));
    // The x of 999 occurs in no other record, so the reader can recognise this last snapshot. It
    // does not have to receive each of the 200 before it.
    ASSERT_TRUE(stream.send(rec(0, 999)));
    std::string last = reader.until(robotJson(0, 999));
    EXPECT_EQ(robotsOf(last), "[" + robotJson(0, 999) + "]");
}

// One HTTP request to the page's port: status, Content-Type and body.
struct Reply {
    unsigned status;
    std::string type;
    std::string body;
};
// Opens a new connection for each call and blocks until the reply is complete. Network and parsing
// errors are thrown, so a returned Reply is a whole response, whatever its status.
Reply fetch(uint16_t port, http::verb method, const std::string& target) {
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), port});
    // Beast writes the HTTP version as a number: 11 is HTTP/1.1, which requires the Host header
    // set below.
    http::request<http::empty_body> request(method, target, 11);
    request.set(http::field::host, "127.0.0.1");
    http::write(socket, request);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // The reply to HEAD may announce a body length but carries no body. Without this the parser
    // would wait for bytes that never come.
    parser.skip(method == http::verb::head);
    // Raises Beast's default limit, beyond which the read would fail with an error.
    parser.body_limit(64 * 1024 * 1024);
    http::read(socket, buffer, parser);
    auto response = parser.release();
    return {response.result_int(), std::string(response[http::field::content_type]),
            response.body()};
}

TEST(WebPage, FilesWithTheirContentTypes) {
    // Gives arenaweb a server to connect to, though the connection is never accepted here: the
    // page has to be served without any stream data.
    StreamServer stream;
    RunningWeb web(liveOn(stream.port()));
    Reply page = fetch(web.port(), http::verb::get, "/");
    EXPECT_EQ(page.status, 200u);
    EXPECT_EQ(page.type, "text/html; charset=utf-8");
    EXPECT_NE(page.body.find("<canvas id=\"arena\">"), std::string::npos);
    Reply script = fetch(web.port(), http::verb::get, "/arenaweb.js");
    EXPECT_EQ(script.type, "text/javascript; charset=utf-8");
    EXPECT_EQ(fetch(web.port(), http::verb::get, "/arenaweb.css").type, "text/css; charset=utf-8");
    // The query is not part of the file name, so this still finds the page.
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
        // The inner block ends with the file closed, so the text is completely written before the
        // server opens it.
        std::FILE* file = std::fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        // Each line is a full record of 25 values. Value 15 is the tick, 0 and then 1. The shades
        // 200 and -64 in the second line come out as 192 - 200 = -8 and 192 + 64 = 256, while the
        // zeros in the first give 192 twice.
        std::fputs("1 0 1.5 -2 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
                   "2 0 2.5 -2 0 200 -64 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0\n",
                   file);
        std::fclose(file);
    }
    WebOptions options;
    options.playFile = path;
    RunningWeb web(options);
    Browser browser(web.port());
    // Uses next() and not until(), so the status has to be the very first message. The file
    // appears by its name without the directory.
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
    // Built directly because RunningWeb would count the failed start as a test failure. The error
    // comes back as a string without a line end, unlike the messages that argument parsing prints.
    WebServer server(options);
    std::string error;
    EXPECT_FALSE(server.start(error));
    EXPECT_EQ(error, "arenaweb: --play: cannot open '" + options.playFile + "'");
}

struct ArgumentCase {
    const char* name;
    std::vector<const char*> argv;
    // -1 means that the arguments were accepted and the program should go on; 0 and 2 are codes to
    // exit with.
    int exitCode;
    // Compared with the whole of standard error, so an empty text means that nothing may be
    // printed there.
    const char* errorText;
};

class WebArgumentsTest : public testing::TestWithParam<ArgumentCase> {};

TEST_P(WebArgumentsTest, ReadsFlags) {
    // Stands for the program name, which parsing skips as the first argument.
    std::vector<const char*> argv = {"arenaweb"};
    argv.insert(argv.end(), GetParam().argv.begin(), GetParam().argv.end());
    WebOptions options;
    // Both captures must begin before the call and be fetched after it, or the output would reach
    // the test's own log instead of the checks.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    int exitCode = parseWebArguments(static_cast<int>(argv.size()), argv.data(), options);
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(exitCode, GetParam().exitCode);
    EXPECT_EQ(err, GetParam().errorText);
    if (exitCode == 0) {
        EXPECT_NE(out.find("--bind 0.0.0.0 opens the page"), std::string::npos);
    }
}

// Values may follow as a separate argument or after "=", and both forms appear here. The lowest
// port differs: 0 is refused for the server to connect to but allowed for the page, where it asks
// for a free port.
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
    // The count must match the ten strings above. The same options object is used again; it still
    // holds the defaults, and each of them is overwritten here.
    ASSERT_EQ(parseWebArguments(10, some, options), -1);
    EXPECT_EQ(options.server, "arena.lan");
    EXPECT_EQ(options.port, 3333);
    EXPECT_EQ(options.httpPort, 0);
    EXPECT_EQ(options.bind, "0.0.0.0");
    EXPECT_EQ(options.playFile, "run.txt");
}

} // namespace
