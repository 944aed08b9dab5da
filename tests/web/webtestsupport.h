#pragma once
// What the browser viewer's tests over real sockets share: arenaweb in the
// test's process, a browser's WebSocket, a stand-in for the server's viewer
// port and one HTTP request.

#include <string>
#include <thread>
#include <utility> // before Boost.Asio 1.74, whose awaitable.hpp needs std::exchange

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

#include "net.h"
#include "webserver.h"

namespace webtest {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// A record of robot `id` at x = `x`; every other field 0.
inline std::string rec(int id, int x = 0) {
    std::string text = std::to_string(id) + ";0;0;0;" + std::to_string(x) + ";";
    for (int field = 6; field <= 25; ++field)
        text += "0;";
    return text + "$";
}

// The JSON array arenaweb sends for rec(id, x).
inline std::string robotJson(int id, int x = 0) {
    return "[" + std::to_string(id) + ",0,0,0," + std::to_string(x) +
           ",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]";
}

// arenaweb in this process, on a free page port, in a thread of its own.
class RunningWeb {
  public:
    explicit RunningWeb(arena::web::WebOptions options) : server_((options.httpPort = 0, options)) {
        std::string error;
        started_ = server_.start(error);
        EXPECT_TRUE(started_) << error;
        if (started_) thread_ = std::thread([this] { server_.run(false); });
    }
    ~RunningWeb() {
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }
    uint16_t port() const { return server_.httpPort(); }

  private:
    arena::web::WebServer server_;
    bool started_ = false;
    std::thread thread_;
};

// A browser's WebSocket, reading whole messages.
class Browser {
  public:
    explicit Browser(uint16_t port) : ws_(io_) {
        ws_.next_layer().connect({asio::ip::make_address("127.0.0.1"), port});
        ws_.handshake("127.0.0.1", "/stream");
    }
    std::string next() {
        beast::flat_buffer buffer;
        ws_.read(buffer);
        return beast::buffers_to_string(buffer.data());
    }
    // Reads until a message holds `text`; returns that message.
    std::string until(const std::string& text) {
        for (;;) {
            std::string message = next();
            if (message.find(text) != std::string::npos) return message;
        }
    }

  private:
    asio::io_context io_;
    websocket::stream<tcp::socket> ws_;
};

// A stand-in for the server's viewer port.
class StreamServer {
  public:
    StreamServer() {
        arena::net::ListenError error;
        listener_ = arena::net::listenTcp(0, 4, error);
        port_ = arena::net::localPort(listener_.fd());
    }
    uint16_t port() const { return port_; }
    // Waits for arenaweb to connect.
    void accept() { peer_ = arena::net::Socket(::accept(listener_.fd(), nullptr, nullptr)); }
    bool send(const std::string& bytes) {
        return arena::net::sendAll(peer_.fd(), bytes.data(), bytes.size());
    }
    void drop() { peer_.close(); }

  private:
    arena::net::Socket listener_;
    arena::net::Socket peer_;
    uint16_t port_ = 0;
};

inline arena::web::WebOptions liveOn(uint16_t port) {
    arena::web::WebOptions options;
    options.server = "127.0.0.1";
    options.port = port;
    return options;
}

// One HTTP request to the page's port: status, Content-Type and body.
struct Reply {
    unsigned status;
    std::string type;
    std::string body;
};
inline Reply fetch(uint16_t port, http::verb method, const std::string& target) {
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), port});
    http::request<http::empty_body> request(method, target, 11);
    request.set(http::field::host, "127.0.0.1");
    http::write(socket, request);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.skip(method == http::verb::head);
    parser.body_limit(64 * 1024 * 1024);
    http::read(socket, buffer, parser);
    auto response = parser.release();
    return {response.result_int(), std::string(response[http::field::content_type]),
            response.body()};
}

} // namespace webtest
