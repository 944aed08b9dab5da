/*
 * Runs arenaweb: the command line, a web server for the page, and a client of the arena server's
 * viewer port, driven by one io_context. Upstream cuts received bytes into snapshots and passes
 * the encoded text to Hub, which shares it among the BrowserSessions. HttpSession answers page
 * requests and hands its connection to a BrowserSession when /stream is upgraded. With a play file
 * there is no Upstream, and the recording is served at /recording instead. The handlers share
 * state without locks, so one thread must run them, and start must succeed before run.
 */
#include "webserver.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <utility> // before Boost.Asio 1.74, whose awaitable.hpp needs std::exchange
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "cmdline.h"
#include "messages.h"
#include "pagefiles.h"
#include "recording.h"
#include "snapshotcutter.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using Message = std::shared_ptr<const std::string>;

namespace {

const char* const usage =
    "Usage: arenaweb [--server HOST] [--port N] [--http-port N] [--bind ADDR] [--play FILE]\n"
    "Watch an arena in a web browser: a viewer of the server's stream that serves a page\n"
    "and pushes every snapshot to every browser connected. Browsers only watch.\n"
    "  --server HOST    the arena server (default localhost)\n"
    "  --port N         its viewer port (default 2222)\n"
    "  --http-port N    the page's port (default 8080; 0 picks a free one)\n"
    "  --bind ADDR      the page's address (default 127.0.0.1, this machine only;\n"
    "                   --bind 0.0.0.0 opens the page to the whole network)\n"
    "  --play FILE      replay a position file (the server's --record) instead\n"
    "  --help           show this text\n"
    "Open http://localhost:8080/ (or the port chosen). Stop with SIGINT or SIGTERM.\n";

void outLine(const std::string& text) {
    // Joining the newline first makes the line one insertion, and the flush shows it at once even
    // when output goes to a pipe.
    std::cout << (text + '\n') << std::flush;
}
void errLine(const std::string& text) {
    std::cerr << (text + '\n') << std::flush;
}

// "runs/a.txt" gives "a.txt", and a path without a slash is returned whole. The result points into
// the argument's characters, so it must not outlive them.
std::string_view fileName(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

// Returns -1 when the program should run, 0 after --help and 2 after an error. Arguments are
// handled in order, so a bad value before --help still ends with 2, and options may already hold
// the values read before the error.
int parseWebArguments(int argc, const char* const* argv, WebOptions& options) {
    const std::vector<cmdline::FlagSpec> flags = {{"--server", true},    {"--port", true},
                                                  {"--http-port", true}, {"--bind", true},
                                                  {"--play", true},      {"--help", false}};
    std::vector<cmdline::Argument> arguments;
    std::string error;
    if (!cmdline::splitArguments("arenaweb", argc, argv, flags, arguments, error)) {
        errLine(error);
        return 2;
    }
    for (const cmdline::Argument& argument : arguments) {
        const std::string& flag = argument.flag;
        const std::string& value = argument.value;
        bool ok = true;
        if (flag.empty()) {
            error = "arenaweb: unexpected argument '" + value + "' (see --help)";
            ok = false;
        } else if (flag == "--help") {
            std::cout << usage << std::flush;
            return 0;
        } else if (flag == "--server") {
            ok = !value.empty();
            if (!ok) error = cmdline::flagError("arenaweb", flag, value, "is not a host name");
            options.server = value;
        } else if (flag == "--port") {
            ok = cmdline::parsePort("arenaweb", flag, value, false, options.port, error);
        } else if (flag == "--http-port") {
            ok = cmdline::parsePort("arenaweb", flag, value, true, options.httpPort, error);
        } else if (flag == "--bind") {
            boost::system::error_code ec;
            // Only the error code matters here: a host name is refused because the text must be a
            // literal address. WebServer::start parses it again to bind.
            asio::ip::make_address(value, ec);
            ok = !ec;
            if (!ok) error = cmdline::flagError("arenaweb", flag, value, "is not an IP address");
            options.bind = value;
        } else if (flag == "--play") {
            ok = !value.empty();
            if (!ok) error = cmdline::flagError("arenaweb", flag, value, "is not a file name");
            options.playFile = value;
        }
        if (!ok) {
            errLine(error);
            return 2;
        }
    }
    return -1;
}

namespace {

class BrowserSession;

// Every browser's WebSocket, the last status and the last snapshot (sent to
// each browser as it arrives).
class Hub {
  public:
    void add(const std::shared_ptr<BrowserSession>& session);
    void remove(const std::shared_ptr<BrowserSession>& session) { sessions_.erase(session); }
    void setStatus(Message status);
    void publishSnapshot(Message snapshot);
    void closeAll();

  private:
    // Owning the sessions here keeps a browser alive between its operations; the handlers of its
    // pending reads and writes hold further references.
    std::set<std::shared_ptr<BrowserSession>> sessions_;
    Message status_;
    Message snapshot_;
};

// One browser: at most one message being written and, behind it, the newest
// status and the newest snapshot. A browser that reads slower than snapshots
// come skips the ones in between; one that stops reading is dropped.
class BrowserSession : public std::enable_shared_from_this<BrowserSession> {
  public:
    BrowserSession(beast::tcp_stream&& stream, Hub& hub) : ws_(std::move(stream)), hub_(hub) {}

    void start(http::request<http::string_body> request) {
        ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        // A longer message from the browser fails the read, which ends the session.
        ws_.read_message_max(4096);
        ws_.auto_fragment(false);
        ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
            if (ec) return;
            // The session joins the hub only after the handshake, because add may start a write at
            // once. If the handshake fails, this handler held the last reference and the session
            // is destroyed.
            self->hub_.add(self);
            self->readLoop();
        });
    }

    void sendStatus(Message status) {
        // A status still waiting is overwritten, so only the newest one is sent.
        nextStatus_ = std::move(status);
        pump();
    }
    void sendSnapshot(Message snapshot) {
        // The age of a write is checked only when a new snapshot comes; no timer watches it. With
        // no write in progress the browser has kept up, however old writeStart_ is.
        if (writing_ && Clock::now() - writeStart_ > std::chrono::milliseconds(stalledBrowserMs)) {
            close();
            return;
        }
        nextSnapshot_ = std::move(snapshot);
        pump();
    }
    // Closes the socket without a WebSocket closing handshake. The pending read and write then
    // complete with an error, and their handlers call fail, which takes the session out of the
    // hub.
    void close() {
        beast::error_code ec;
        beast::get_lowest_layer(ws_).socket().close(ec);
    }

  private:
    void pump() {
        // A stream allows one async_write at a time, and a non-null writing_ marks it. If
        // snapshots 2 and 3 arrive while 1 is being written, 3 replaces 2 and is sent when 1 is
        // done.
        if (writing_ || closed_) return;
        // A status goes before the snapshot waiting beside it.
        Message& next = nextStatus_ ? nextStatus_ : nextSnapshot_;
        if (!next) return;
        // writing_ owns the text until the write completes, since asio::buffer only points at it.
        writing_ = std::move(next);
        next.reset();
        writeStart_ = Clock::now();
        ws_.text(true);
        ws_.async_write(asio::buffer(*writing_),
                        [self = shared_from_this()](beast::error_code ec, size_t) {
                            // Must come before pump, which does nothing while writing_ is set.
                            self->writing_.reset();
                            if (ec) {
                                self->fail();
                                return;
                            }
                            self->pump();
                        });
    }

    // Whatever a browser sends is read and thrown away; reading also answers
    // its pings and notices its close.
    void readLoop() {
        ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec) {
                self->fail();
                return;
            }
            // Drops the message just read; otherwise the buffer would grow with each one.
            self->buffer_.clear();
            self->readLoop();
        });
    }

    void fail() {
        // Closing the socket can fail both the read and the write, so the second call finds
        // closed_ set and returns.
        if (closed_) return;
        closed_ = true;
        nextStatus_.reset();
        nextSnapshot_.reset();
        close();
        // The hub's reference goes here, but the calling handler still holds its own, so the
        // object outlives this call.
        hub_.remove(shared_from_this());
    }

    websocket::stream<beast::tcp_stream> ws_;
    Hub& hub_;
    beast::flat_buffer buffer_;
    Message writing_;
    Message nextStatus_;
    Message nextSnapshot_;
    Clock::time_point writeStart_;
    bool closed_ = false;
};

// A newcomer need not wait for the next event. The status starts writing at once and the snapshot
// waits behind it; in play mode no snapshot is ever published.
void Hub::add(const std::shared_ptr<BrowserSession>& session) {
    sessions_.insert(session);
    if (status_) session->sendStatus(status_);
    if (snapshot_) session->sendSnapshot(snapshot_);
}

void Hub::setStatus(Message status) {
    // The stored snapshot is kept when the status changes, so a browser that arrives while the
    // server is away still gets the last picture.
    status_ = status;
    for (auto session : std::vector(sessions_.begin(), sessions_.end()))
        session->sendStatus(status);
}

void Hub::publishSnapshot(Message snapshot) {
    snapshot_ = snapshot;
    // A copy: a stalled browser leaves the set while this walks it.
    for (auto session : std::vector(sessions_.begin(), sessions_.end()))
        session->sendSnapshot(snapshot);
}

void Hub::closeAll() {
    for (auto session : std::vector(sessions_.begin(), sessions_.end()))
        session->close();
}

// What the page's HTTP side serves besides the page: the replay in play mode.
struct Content {
    Message recording; // the encoded recording, or empty in live mode
};

// One HTTP connection: page files, the recording, or the upgrade to a
// WebSocket at /stream.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
  public:
    HttpSession(tcp::socket&& socket, Hub& hub, const Content& content)
        : stream_(std::move(socket)), hub_(hub), content_(content) {}

    void start() { readRequest(); }

  private:
    void readRequest() {
        // A parser reads a single message, so each request needs a new one. buffer_ is kept, as it
        // may already hold the start of the next request.
        parser_.emplace();
        parser_->header_limit(8 * 1024);
        parser_->body_limit(4 * 1024);
        // Limits both a slow request and an idle kept-open connection; when it runs out, the read
        // completes with an error.
        stream_.expires_after(std::chrono::seconds(30));
        http::async_read(
            stream_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code ec, size_t) { self->onRequest(ec); });
    }

    void onRequest(beast::error_code ec) {
        if (ec) {
            // Also reached when the client has simply closed the connection. No further operation
            // is started, so the last reference goes with this handler and the socket closes.
            stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
            return;
        }
        http::request<http::string_body> request = parser_->release();
        std::string_view target(request.target().data(), request.target().size());
        // The query is ignored: "/index.html?v=2" is looked up as "/index.html".
        if (size_t query = target.find('?'); query != std::string_view::npos)
            target = target.substr(0, query);
        if (websocket::is_upgrade(request)) {
            if (target == "/stream") {
                // The WebSocket layer sets its own timeouts, and the 30 seconds given to the
                // request would otherwise still cut the stream.
                stream_.expires_never();
                // The connection now belongs to the new session; this object starts nothing more
                // and goes away with its handler.
                std::make_shared<BrowserSession>(std::move(stream_), hub_)
                    ->start(std::move(request));
                return;
            }
            respond(request, http::status::not_found, "text/plain; charset=utf-8",
                    "no such stream\n", {});
            return;
        }
        if (request.method() != http::verb::get && request.method() != http::verb::head) {
            respond(request, http::status::method_not_allowed, "text/plain; charset=utf-8",
                    "only GET and HEAD\n", {});
            return;
        }
        if (target == "/recording" && content_.recording) {
            // Passing the pointer as well as the text keeps the recording alive until the write
            // has ended, without copying it.
            respond(request, http::status::ok, "application/json", *content_.recording,
                    content_.recording);
            return;
        }
        if (const PageFile* file = findPageFile(target)) {
            respond(request, http::status::ok, file->contentType, file->body, {});
            return;
        }
        respond(request, http::status::not_found, "text/plain; charset=utf-8", "not found\n", {});
    }

    // `body` stays valid while `keep` (or the program) lives.
    void respond(const http::request<http::string_body>& request, http::status status,
                 std::string_view type, std::string_view body, Message keep) {
        // span_body only points at the body's bytes. The response itself is shared with the
        // completion handler because async_write uses it until then.
        auto response = std::make_shared<http::response<http::span_body<const char>>>(
            status, request.version());
        response->set(http::field::server, "arenaweb");
        response->set(http::field::content_type, beast::string_view(type.data(), type.size()));
        response->set(http::field::cache_control, "no-cache");
        response->keep_alive(request.keep_alive());
        if (request.method() == http::verb::head) {
            // HEAD gets the length that GET would report, but no body.
            response->content_length(body.size());
        } else {
            response->body() = {body.data(), body.size()};
            response->prepare_payload();
        }
        // Replaces the limit set for reading; the whole response must be written within this time.
        stream_.expires_after(std::chrono::seconds(300));
        http::async_write(
            stream_, *response,
            [self = shared_from_this(), response, keep](beast::error_code ec, size_t) {
                // need_eof is true when the connection is not to be kept open, so the end of
                // sending marks the end of the response.
                if (ec || response->need_eof()) {
                    self->stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
                    return;
                }
                // The next request is read only after this response is written, so responses keep
                // the order of their requests.
                self->readRequest();
            });
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    Hub& hub_;
    const Content& content_;
};

// The connection to the arena server's viewer port: cuts the stream into
// snapshots, encodes each once and hands it to the hub; reconnects after a
// pause when the server goes away.
class Upstream {
  public:
    Upstream(asio::io_context& io, Hub& hub, std::string host, uint16_t port)
        : resolver_(io), socket_(io), pauseTimer_(io), retryTimer_(io), hub_(hub),
          host_(std::move(host)), port_(port) {}

    void start() {
        hub_.setStatus(std::make_shared<const std::string>(encodeLiveStatus(false, host_, port_)));
        connect();
    }

    void stop() {
        // Set first because cancelled operations still call their handlers, which test it before
        // touching the socket or starting a new attempt. Those handlers hold a plain this, so the
        // object must outlive them.
        stopped_ = true;
        beast::error_code ec;
        resolver_.cancel();
        socket_.close(ec);
        pauseTimer_.cancel();
        retryTimer_.cancel();
    }

  private:
    std::string where() const { return host_ + ":" + std::to_string(port_); }

    void connect() {
        if (stopped_) return;
        // Only IPv4 addresses are looked up; async_connect then tries them one after the other.
        resolver_.async_resolve(tcp::v4(), host_, std::to_string(port_),
                                [this](beast::error_code ec, tcp::resolver::results_type results) {
                                    if (stopped_) return;
                                    if (ec) {
                                        unreachable(ec);
                                        return;
                                    }
                                    asio::async_connect(
                                        socket_, results,
                                        [this](beast::error_code ec, const tcp::endpoint&) {
                                            if (stopped_) return;
                                            if (ec) {
                                                unreachable(ec);
                                                return;
                                            }
                                            connected();
                                        });
                                });
    }

    void unreachable(beast::error_code ec) {
        beast::error_code ignored;
        // The next attempt starts from a closed socket.
        socket_.close(ignored);
        // Said once until the server is reached again, not at every attempt.
        if (!toldUnreachable_) {
            errLine("arenaweb: cannot reach the server at " + where() + " (" + ec.message() +
                    "); trying again every " + std::to_string(reconnectPauseMs) + " ms");
            toldUnreachable_ = true;
        }
        retry();
    }

    // Both a failed attempt and a lost connection end here, and the timer leads back to connect,
    // so attempts go on until stop.
    void retry() {
        retryTimer_.expires_after(std::chrono::milliseconds(reconnectPauseMs));
        retryTimer_.async_wait([this](beast::error_code ec) {
            if (!ec) connect();
        });
    }

    void connected() {
        toldUnreachable_ = false;
        // Bytes of a record begun on an earlier connection must not be joined to the new stream.
        cutter_.reset();
        // Back at the clock's epoch, so that the first receive counts as coming after a pause.
        lastData_ = Clock::time_point{};
        outLine("arenaweb: connected to the server at " + where());
        hub_.setStatus(std::make_shared<const std::string>(encodeLiveStatus(true, host_, port_)));
        read();
    }

    void lost(const std::string& why) {
        beast::error_code ignored;
        socket_.close(ignored);
        pauseTimer_.cancel();
        cutter_.reset();
        errLine("arenaweb: lost the server at " + where() + " (" + why + "); trying again every " +
                std::to_string(reconnectPauseMs) + " ms");
        // The line above has already announced the retries, so failed attempts that follow stay
        // silent until connected clears this.
        toldUnreachable_ = true;
        hub_.setStatus(std::make_shared<const std::string>(encodeLiveStatus(false, host_, port_)));
        retry();
    }

    void read() {
        socket_.async_read_some(asio::buffer(buffer_), [this](beast::error_code ec, size_t size) {
            if (stopped_) return;
            if (ec) {
                lost(ec == asio::error::eof ? "it closed the connection" : ec.message());
                return;
            }
            Clock::time_point now = Clock::now();
            bool afterPause = now - lastData_ >= std::chrono::milliseconds(snapshotPauseMs);
            lastData_ = now;
            // feed appends to the list, so snapshots already published must go first.
            done_.clear();
            if (!cutter_.feed(std::string_view(buffer_.data(), size), afterPause, done_)) {
                lost("its data is no viewer stream");
                return;
            }
            publish();
            // Setting the time cancels the wait before it, so the timer fires only after a full
            // pause: with data at 0, 10 and 20 ms it fires at 45. Without it the last snapshot of
            // a burst would stay in the cutter until another record came.
            pauseTimer_.expires_after(std::chrono::milliseconds(snapshotPauseMs));
            pauseTimer_.async_wait([this](beast::error_code ec) {
                if (ec || stopped_) return;
                done_.clear();
                // False while a record is half received; its snapshot then stays open for the
                // rest.
                if (cutter_.pause(done_)) publish();
            });
            read();
        });
    }

    void publish() {
        // Each snapshot is encoded once and all browsers share the text. The numbers start at 1
        // and go on across reconnects, so a gap tells a browser that it skipped some.
        for (const Snapshot& snapshot : done_)
            hub_.publishSnapshot(
                std::make_shared<const std::string>(encodeSnapshot(++seq_, snapshot)));
    }

    tcp::resolver resolver_;
    tcp::socket socket_;
    asio::steady_timer pauseTimer_;
    asio::steady_timer retryTimer_;
    Hub& hub_;
    std::string host_;
    uint16_t port_;
    bool stopped_ = false;
    bool toldUnreachable_ = false;
    std::array<char, 64 * 1024> buffer_{};
    SnapshotCutter cutter_;
    std::vector<Snapshot> done_;
    Clock::time_point lastData_{};
    uint64_t seq_ = 0;
};

} // namespace

// The server's state behind WebServer. io is declared before the acceptor, the timer and upstream
// because they are built on it, and members are destroyed in reverse order, so it outlives them.
struct WebServer::Impl {
    explicit Impl(WebOptions o) : options(std::move(o)), acceptor(io), acceptPause(io) {}

    void accept() {
        acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
            // shutDown closes the acceptor, which completes the pending accept; returning here
            // ends the chain.
            if (!acceptor.is_open()) return;
            if (!ec) {
                std::make_shared<HttpSession>(std::move(socket), hub, content)->start();
                accept();
                return;
            }
            // Out of descriptors, say: the connection waits in the queue for a
            // moment instead of the loop spinning on the same error.
            acceptPause.expires_after(std::chrono::milliseconds(100));
            acceptPause.async_wait([this](beast::error_code ec) {
                if (!ec) accept();
            });
        });
    }

    // Must run on the thread that runs io, as both callers arrange by going through it. Stopping
    // io makes run return without waiting for the handlers of the sockets just closed.
    void shutDown() {
        beast::error_code ec;
        acceptor.close(ec);
        acceptPause.cancel();
        if (upstream) upstream->stop();
        hub.closeAll();
        io.stop();
    }

    WebOptions options;
    asio::io_context io;
    tcp::acceptor acceptor;
    asio::steady_timer acceptPause;
    Hub hub;
    Content content;
    std::unique_ptr<Upstream> upstream;
    uint16_t port = 0;
};

WebServer::WebServer(WebOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
// Defined here because unique_ptr needs the complete Impl to delete it.
WebServer::~WebServer() = default;

// Prepares everything but serves nothing until run. The play file is read and decoded before the
// port is opened, so a bad file fails without listening, and the first browser already finds the
// recording and its status.
bool WebServer::start(std::string& error) {
    Impl& s = *impl_;
    if (!s.options.playFile.empty()) {
        std::ifstream in(s.options.playFile, std::ios::binary);
        if (!in) {
            error = "arenaweb: --play: cannot open '" + s.options.playFile + "'";
            return false;
        }
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) {
            error = "arenaweb: --play: cannot read '" + s.options.playFile + "'";
            return false;
        }
        Recording recording;
        std::string why;
        if (!decodeRecording(text, recording, why)) {
            error = "arenaweb: --play: '" + s.options.playFile + "': " + why;
            return false;
        }
        std::string name(fileName(s.options.playFile));
        s.content.recording = std::make_shared<const std::string>(encodeRecording(name, recording));
        s.hub.setStatus(
            std::make_shared<const std::string>(encodePlayStatus(name, recording.frames.size())));
    }
    // Each step runs only if those before it succeeded, so ec keeps the first failure for the
    // message.
    beast::error_code ec;
    tcp::endpoint endpoint(asio::ip::make_address(s.options.bind, ec), s.options.httpPort);
    if (!ec) s.acceptor.open(endpoint.protocol(), ec);
    // Lets a restarted server bind the port while old connections still linger in the system.
    if (!ec) s.acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) s.acceptor.bind(endpoint, ec);
    if (!ec) s.acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        error = "arenaweb: cannot serve the page on " + s.options.bind + ":" +
                std::to_string(s.options.httpPort) + " (" + ec.message() + ")";
        return false;
    }
    // Asked of the socket because with --http-port 0 the system chooses the port.
    s.port = s.acceptor.local_endpoint().port();
    s.accept();
    if (s.options.playFile.empty()) {
        s.upstream = std::make_unique<Upstream>(s.io, s.hub, s.options.server, s.options.port);
        s.upstream->start();
    }
    return true;
}

// 0 until start has opened the port.
uint16_t WebServer::httpPort() const {
    return impl_->port;
}

void WebServer::run(bool stopOnSignals) {
    Impl& s = *impl_;
    std::optional<asio::signal_set> signals;
    if (stopOnSignals) {
        // The signal arrives as an ordinary handler of io, so shutDown may close sockets and free
        // memory, which a raw signal handler must not do.
        signals.emplace(s.io, SIGINT, SIGTERM);
        signals->async_wait([&s](beast::error_code ec, int) {
            if (!ec) s.shutDown();
        });
    }
    // Keeps run from returning when no operation is pending; only io.stop ends it.
    auto work = asio::make_work_guard(s.io);
    s.io.run();
}

void WebServer::stop() {
    // Posting makes this callable from another thread, as the work happens on the one in run. The
    // server must stay alive until that handler has run.
    asio::post(impl_->io, [this] { impl_->shutDown(); });
}

// Returns 1 when the server cannot start and 0 after a signal has ended it. The port is printed
// after start, so it is the real one and already accepts connections.
int runWeb(const WebOptions& options) {
    WebServer server(options);
    std::string error;
    if (!server.start(error)) {
        errLine(error);
        return 1;
    }
    outLine("arenaweb: page on port " + std::to_string(server.httpPort()));
    server.run(true);
    return 0;
}
