/*
 * Runs the page's listener, the browsers' hub and the link to the arena server on one io_context.
 * start() reads the files, binds the port and, without a replay, creates the Upstream, whose
 * callbacks encode each snapshot and hand the message to the hub. Handlers run only once run()
 * drives the loop on the calling thread. shutDown() ends that loop and belongs on the same thread,
 * so stop() posts it there.
 */
#include "webserver.h"

#include <csignal>
#include <iostream>
#include <optional>

#include "asio.h"
#include "browserhub.h"
#include "httpsession.h"
#include "net.h"
#include "replayfile.h"
#include "textfile.h"
#include "upstream.h"
#include "webmessages.h"
#include "webtexts.h"
#include "worldfile.h"

namespace arena::web {

namespace {

// "maps/hall.txt" gives "hall.txt"; a path without a slash comes back whole. The result points
// into the argument, so callers copy it into a string.
std::string_view fileName(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The host of the page's address as a browser on this machine types it.
std::string pageHost(const std::string& bind) {
    if (bind == "0.0.0.0" || bind == "127.0.0.1") return "localhost";
    // An IPv6 address needs brackets in a URL, or its colons would run into the port's: ::1
    // becomes [::1].
    return bind.find(':') == std::string::npos ? bind : "[" + bind + "]";
}

} // namespace

struct WebServer::Impl {
    // Members are built in the order declared below, whatever this list says: options must come
    // before waiting, and context after the four it is given.
    explicit Impl(WebOptions o)
        : options(std::move(o)), acceptor(io), acceptPause(io),
          waiting(options.maxWaitingRequests), context{hub, content, options, waiting} {}

    // The replay and the world, read before anything listens. False with the
    // refusal in `error`.
    bool readFiles(std::string& error);

    void accept() {
        acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
            // Closing the acceptor completes the pending accept with an error; without this check
            // that would start the pause and another accept.
            if (!acceptor.is_open()) return;
            if (!ec) {
                std::make_shared<HttpSession>(std::move(socket), context)->start();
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

    // Must run on the loop's thread. io.stop() comes last, as it makes run() return without
    // waiting for pending handlers.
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
    BrowserHub hub;
    PageContent content;
    WaitingRequests waiting;
    HttpContext context;
    // Null while a replay is served. Declared after io, so it is destroyed before the loop it
    // uses.
    std::unique_ptr<Upstream> upstream;
    uint16_t port = 0;
    int failureCode = 1;
};

bool WebServer::Impl::readFiles(std::string& error) {
    auto refuse = [&](const std::string& path, const std::string& why) {
        error = arena::fillIn(webMessages().fileRefused, {path, why});
        failureCode = 2;
        return false;
    };
    if (!options.worldFile.empty()) {
        arena::TextFile file = arena::readTextFile(options.worldFile, arena::maxWorldFileBytes);
        if (!file.ok()) return refuse(options.worldFile, file.error);
        world::Layout read;
        std::string why;
        if (!world::parseWorld(file.text, options.worldFile, read, why)) {
            error = arena::fillIn(webMessages().worldRefused, {why});
            failureCode = 2;
            return false;
        }
        content.world = makeMessage(encodeWorld(std::string(fileName(options.worldFile)), read));
    }
    if (!options.playFile.empty()) {
        arena::TextFile file = arena::readTextFile(options.playFile, arena::maxRecordingBytes);
        if (!file.ok()) return refuse(options.playFile, file.error);
        Recording recording;
        std::string why;
        if (!decodeRecording(file.text, recording, why)) return refuse(options.playFile, why);
        std::string refusal, warning;
        // A refusal ends the start. A warning does not: it goes to standard error and into the
        // encoded recording, and the replay is served.
        judgeRecording(file.text, recording, refusal, warning);
        if (!refusal.empty()) return refuse(options.playFile, refusal);
        if (!warning.empty())
            std::cerr << (arena::fillIn(webMessages().fileRefused, {options.playFile, warning}) + '\n')
                      << std::flush;
        std::string name(fileName(options.playFile));
        content.recording = makeMessage(encodeRecording(name, recording, warning));
        hub.setStatus(makeMessage(encodePlayStatus(name, recording.frames.size())));
    }
    return true;
}

WebServer::WebServer(WebOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
WebServer::~WebServer() = default;

bool WebServer::start(std::string& error) {
    Impl& s = *impl_;
    if (!s.readFiles(error)) return false;
    s.failureCode = 1;
    beast::error_code ec;
    tcp::endpoint endpoint(asio::ip::make_address(s.options.bind, ec), s.options.httpPort);
    // Each step runs only while ec is clear, so the message names the first failure. The option
    // must be set before bind to take effect: it lets a restart take a port whose old connections
    // still linger.
    if (!ec) s.acceptor.open(endpoint.protocol(), ec);
    if (!ec) s.acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) s.acceptor.bind(endpoint, ec);
    if (!ec) s.acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        error = arena::fillIn(webMessages().cannotServe, {s.options.bind, std::to_string(s.options.httpPort),
                                                ec.message()});
        return false;
    }
    // Asked of the socket because httpPort 0 leaves the choice to the system.
    s.port = s.acceptor.local_endpoint().port();
    s.accept();
    if (s.options.playFile.empty()) {
        Upstream::Sink sink;
        const std::string host = s.options.server;
        const uint16_t port = s.options.port;
        // host and port are copied, as these locals are gone when the callback runs; s outlives
        // the Upstream it owns.
        sink.status = [&s, host, port](bool connected) {
            s.hub.setStatus(makeMessage(encodeLiveStatus(connected, host, port)));
        };
        sink.snapshot = [&s](uint64_t seq, const Snapshot& snapshot) {
            s.hub.publishSnapshot(makeMessage(encodeSnapshot(seq, snapshot)));
        };
        s.upstream = std::make_unique<Upstream>(s.io, host, port, std::move(sink));
        s.upstream->start();
    }
    return true;
}

int WebServer::failureCode() const {
    return impl_->failureCode;
}

uint16_t WebServer::httpPort() const {
    return impl_->port;
}

void WebServer::run(bool stopOnSignals) {
    Impl& s = *impl_;
    // Declared outside the if to live until run() returns; destroying the set would cancel its
    // wait.
    std::optional<asio::signal_set> signals;
    if (stopOnSignals) {
        signals.emplace(s.io, SIGINT, SIGTERM);
        signals->async_wait([&s](beast::error_code ec, int) {
            if (!ec) s.shutDown();
        });
    }
    // Keeps run() from returning for mere lack of pending handlers.
    auto work = asio::make_work_guard(s.io);
    s.io.run();
}

void WebServer::stop() {
    // Called before run(), the posted shutdown waits and ends the loop soon after it starts.
    asio::post(impl_->io, [this] { impl_->shutDown(); });
}

int runWeb(const WebOptions& options) {
    // Every browser and every connection still sending a request holds a
    // descriptor; the soft limit (often 1,024) is far below what a crowd needs.
    net::raiseOpenFilesLimit();
    WebServer server(options);
    std::string error;
    if (!server.start(error)) {
        std::cerr << (error + '\n') << std::flush;
        return server.failureCode();
    }
    const std::string port = std::to_string(server.httpPort());
    // Flushed before run() blocks, so that a reader on a pipe sees the port at once.
    std::cout << (arena::fillIn(webMessages().pageOnPort, {port, pageHost(options.bind), port}) + '\n')
              << std::flush;
    server.run(true);
    return 0;
}

} // namespace arena::web
