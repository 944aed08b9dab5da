// arenaweb against peers that do not behave: requests the parser refuses,
// senders too slow to finish their headers, a crowd of them, and WebSocket
// handshakes from pages of other origins.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsocket.h"
#include "webtestsupport.h"

using namespace arena::web;

namespace {

using namespace webtest;
using namespace std::chrono_literals;

// Everything the page's port answers until it closes the connection, or
// "<open>" appended when it has not closed within `limit`.
std::string answerOf(TestSocket& socket, std::chrono::milliseconds limit = 10s) {
    std::string all;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        std::string piece = socket.receiveOnce(100ms);
        if (piece.empty()) return all;
        if (piece != "<timeout>") all += piece;
    }
    return all + "<open>";
}

WebOptions playing() {
    WebOptions options;
    // One file per test: ctest runs the tests of this file side by side.
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    for (char& c : name)
        if (c == '/') c = '_';
    std::string path = testing::TempDir() + "/" + name + ".txt";
    std::FILE* file = std::fopen(path.c_str(), "w");
    std::fputs("1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n", file);
    std::fclose(file);
    options.playFile = path;
    return options;
}

struct MalformedCase {
    const char* name;
    std::string request;
    const char* statusLine;
};

class WebMalformedTest : public testing::TestWithParam<MalformedCase> {};

// Each is answered with its status line, then the connection closes.
TEST_P(WebMalformedTest, IsAnsweredBeforeTheClose) {
    RunningWeb web(playing());
    TestSocket socket(web.port());
    ASSERT_TRUE(socket.sendBytes(GetParam().request));
    std::string answer = answerOf(socket);
    EXPECT_EQ(answer.rfind(GetParam().statusLine, 0), 0u) << answer;
    EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << answer;
    EXPECT_EQ(answer.find("<open>"), std::string::npos) << answer;
}

INSTANTIATE_TEST_SUITE_P(
    Requests, WebMalformedTest,
    testing::Values(
        MalformedCase{"BadMethod", "G@T / HTTP/1.1\r\nHost: a\r\n\r\n", "HTTP/1.1 400 "},
        MalformedCase{"BadVersion", "GET / HTTP/9.9x\r\nHost: a\r\n\r\n", "HTTP/1.1 400 "},
        MalformedCase{"NoTarget", "GET  HTTP/1.1\r\nHost: a\r\n\r\n", "HTTP/1.1 400 "},
        MalformedCase{"BadField", "GET / HTTP/1.1\r\nHo st: a\r\n\r\n", "HTTP/1.1 400 "},
        MalformedCase{"BadContentLength", "GET / HTTP/1.1\r\nContent-Length: x\r\n\r\n",
                      "HTTP/1.1 400 "},
        MalformedCase{"BareLineFeeds", "GET / HTTP/1.1\nHost: a\n\n", "HTTP/1.1 400 "},
        MalformedCase{"BodyTooLarge",
                      "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 100000\r\n\r\n",
                      "HTTP/1.1 413 "},
        MalformedCase{"HeadersTooLarge",
                      "GET / HTTP/1.1\r\nHost: a\r\nX: " + std::string(9000, 'x') + "\r\n\r\n",
                      "HTTP/1.1 431 "}),
    [](const auto& info) { return std::string(info.param.name); });

// A request whose headers do not come whole within the deadline is closed,
// however steadily its bytes trickle in; one that comes whole is answered.
TEST(WebSlowHeaders, TheDeadlineClosesATrickle) {
    WebOptions options = playing();
    options.headerDeadlineMs = 300;
    RunningWeb web(options);
    TestSocket slow(web.port());
    auto start = std::chrono::steady_clock::now();
    bool closed = false;
    for (int i = 0; i < 200 && !closed; ++i) {
        if (!slow.sendBytes("X")) break;
        closed = slow.waitClosed(50ms);
    }
    EXPECT_TRUE(closed || slow.waitClosed(10s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
    EXPECT_EQ(fetch(web.port(), http::verb::get, "/").status, 200u);
}

// Past the bound of connections still sending a request, the one waiting
// longest is closed and a new visitor is served.
TEST(WebSlowHeaders, ACrowdOfSlowSendersLetsANewVisitorIn) {
    WebOptions options = playing();
    options.maxWaitingRequests = 8;
    RunningWeb web(options);
    std::vector<std::unique_ptr<TestSocket>> crowd;
    for (int i = 0; i < 20; ++i) {
        crowd.push_back(std::make_unique<TestSocket>(web.port()));
        ASSERT_TRUE(crowd.back()->sendBytes("GET / HT"));
    }
    EXPECT_EQ(fetch(web.port(), http::verb::get, "/").status, 200u);
    // The first comers lost their places; the last ones still wait.
    EXPECT_TRUE(crowd.front()->waitClosed(10s));
    EXPECT_FALSE(crowd.back()->waitClosed(200ms));
}

struct OriginCase {
    const char* name;
    std::vector<std::string> allowed; // --allow-origin values
    const char* host;                 // the handshake's Host
    const char* origin;               // its Origin, or nullptr for none
    bool accepted;
};

class WebOriginTest : public testing::TestWithParam<OriginCase> {};

TEST_P(WebOriginTest, HandshakeIsAcceptedOnlyFromThePagesOwnOrigin) {
    WebOptions options = playing();
    options.allowedOrigins = GetParam().allowed;
    RunningWeb web(options);
    TestSocket socket(web.port());
    std::string handshake = std::string("GET /stream HTTP/1.1\r\nHost: ") + GetParam().host +
                            "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                            "Sec-WebSocket-Version: 13\r\n"
                            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    if (GetParam().origin) handshake += std::string("Origin: ") + GetParam().origin + "\r\n";
    ASSERT_TRUE(socket.sendBytes(handshake + "\r\n"));
    if (GetParam().accepted) {
        // The upgrade, then the status frame of the replay.
        std::string answer;
        for (int i = 0; i < 100 && answer.find("\"mode\":\"play\"") == std::string::npos; ++i) {
            std::string piece = socket.receiveOnce(100ms);
            if (piece.empty()) break;
            if (piece != "<timeout>") answer += piece;
        }
        EXPECT_EQ(answer.rfind("HTTP/1.1 101 ", 0), 0u) << answer;
        EXPECT_NE(answer.find("\"mode\":\"play\""), std::string::npos) << answer;
    } else {
        std::string answer = answerOf(socket);
        EXPECT_EQ(answer.rfind("HTTP/1.1 403 ", 0), 0u) << answer;
        EXPECT_NE(answer.find("--allow-origin"), std::string::npos) << answer;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Origins, WebOriginTest,
    testing::Values(
        OriginCase{"NoOrigin", {}, "127.0.0.1:8080", nullptr, true},
        OriginCase{"OwnOrigin", {}, "127.0.0.1:8080", "http://127.0.0.1:8080", true},
        OriginCase{"OwnOriginOtherCase", {}, "LocalHost:8080", "http://localhost:8080", true},
        OriginCase{"OwnOriginDefaultPort", {}, "arena.lan", "http://arena.lan:80", true},
        OriginCase{"Foreign", {}, "127.0.0.1:8080", "http://evil.example", false},
        OriginCase{"OtherPort", {}, "127.0.0.1:8080", "http://127.0.0.1:8081", false},
        OriginCase{"NullOrigin", {}, "127.0.0.1:8080", "null", false},
        OriginCase{"Allowed",
                   {"http://class.example:3000"},
                   "127.0.0.1:8080",
                   "http://class.example:3000",
                   true},
        OriginCase{"AllowedIsExact",
                   {"http://class.example:3000"},
                   "127.0.0.1:8080",
                   "http://class.example:3001",
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
