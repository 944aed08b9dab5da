#include "server.h"

#include <atomic>
#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "cmdline.h"
#include "connection.h"
#include "console.h"
#include "listeners.h"
#include "net.h"
#include "pacing.h"
#include "platform.h"
#include "robotconnection.h"
#include "serverstate.h"
#include "viewerfeed.h"
#include "worldfile.h"
#include "servermessages.h"

namespace arena {

namespace {

const char* const program = "arenasrv";

// One flag of the command line: its spelling and what its value does to the
// options (false with `error` set when the value is not allowed).
struct Flag {
    cmdline::FlagSpec spec;
    std::function<bool(const std::string& value, ServerOptions& options, std::string& error)> read;
};

// Every flag arenasrv knows; --help is handled before these are read.
const std::vector<Flag>& flags() {
    static const std::vector<Flag> table = {
        {{"--help", false}, nullptr},
        {{"--robot-port", true},
         [](const std::string& value, ServerOptions& options, std::string& error) {
             return cmdline::parsePort(program, "--robot-port", value, true, options.robotPort,
                                       error);
         }},
        {{"--viewer-port", true},
         [](const std::string& value, ServerOptions& options, std::string& error) {
             return cmdline::parsePort(program, "--viewer-port", value, true, options.viewerPort,
                                       error);
         }},
        {{"--world", true},
         [](const std::string& value, ServerOptions& options, std::string& error) {
             if (value.empty()) {
                 error = cmdline::flagError(program, "--world", value, serverMessages().notFileName);
                 return false;
             }
             options.worldFile = value;
             return true;
         }},
        {{"--script", true},
         [](const std::string& value, ServerOptions& options, std::string& error) {
             if (value.empty()) {
                 error = cmdline::flagError(program, "--script", value, serverMessages().notFileName);
                 return false;
             }
             options.scriptFile = value;
             return true;
         }},
        {{"--no-script", false},
         [](const std::string&, ServerOptions& options, std::string&) {
             options.writeScript = false;
             return true;
         }},
        {{"--verbose", false},
         [](const std::string&, ServerOptions& options, std::string&) {
             options.verbose = true;
             return true;
         }},
        {{"--speed", true},
         [](const std::string& value, ServerOptions& options, std::string& error) {
             if (value == "max") {
                 options.clock.mode = ClockSettings::Mode::noPause;
                 return true;
             }
             double speed = 0;
             if (!cmdline::parsePositive(program, "--speed", value, speed, error)) {
                 error = cmdline::flagError(program, "--speed", value,
                                            serverMessages().notSpeed);
                 return false;
             }
             options.clock.mode = ClockSettings::Mode::faster;
             options.clock.speed = speed;
             return true;
         }},
        {{"--lockstep", false},
         [](const std::string&, ServerOptions& options, std::string&) {
             options.clock.mode = ClockSettings::Mode::lockstep;
             return true;
         }},
        {{"--start-after", true},
         [](const std::string& value, ServerOptions& options, std::string& error) {
             long long count = 0;
             if (!cmdline::parseInteger(program, "--start-after", value, 1, 1000000,
                                        serverMessages().notConnections, count, error))
                 return false;
             options.clock.startAfter = static_cast<int>(count);
             return true;
         }},
        {{"--step-timeout", true},
         [](const std::string& value, ServerOptions& options, std::string& error) {
             long long ms = 0;
             if (!cmdline::parseInteger(program, "--step-timeout", value, 1, 86400000,
                                        serverMessages().notMilliseconds, ms, error))
                 return false;
             options.clock.stepTimeoutMs = static_cast<int>(ms);
             return true;
         }},
        {{"--ticks", true},
         [](const std::string& value, ServerOptions& options, std::string& error) {
             long long ticks = 0;
             if (!cmdline::parseInteger(program, "--ticks", value, 1, 1000000000000LL,
                                        serverMessages().notTicks, ticks, error))
                 return false;
             options.clock.tickLimit = ticks;
             return true;
         }},
        {{"--bind", true},
         [](const std::string& value, ServerOptions& options, std::string& error) {
             boost::system::error_code bad;
             boost::asio::ip::make_address_v4(value, bad);
             if (bad || value.empty()) {
                 error = cmdline::flagError(program, "--bind", value, serverMessages().notIpv4);
                 return false;
             }
             options.bindAddress = value;
             return true;
         }},
        {{"--io-threads", true},
         [](const std::string& value, ServerOptions& options, std::string& error) {
             long long count = 0;
             if (!cmdline::parseInteger(program, "--io-threads", value, 1, 64,
                                        serverMessages().notThreads, count, error))
                 return false;
             options.ioThreads = static_cast<int>(count);
             return true;
         }},
        {{"--record", true},
         [](const std::string& value, ServerOptions& options, std::string& error) {
             if (value.empty()) {
                 error = cmdline::flagError(program, "--record", value, serverMessages().notFileName);
                 return false;
             }
             options.recordPath = value;
             return true;
         }},
    };
    return table;
}

// The English line after a listener's failure line: what it means.
std::string listenerFailure(const char* what, const char* who, uint16_t port,
                            net::ListenError error) {
    const ServerMessages& text = serverMessages();
    std::string_view reason = error == net::ListenError::inUse ? text.inUse
                              : error == net::ListenError::bind ? text.cannotBind
                                                                : text.cannotListen;
    return fillIn(text.portFailed, {what, std::to_string(port), reason, who});
}

} // namespace

int parseServerArguments(int argc, char** argv, ServerOptions& options) {
    std::vector<cmdline::FlagSpec> specs;
    for (const Flag& flag : flags())
        specs.push_back(flag.spec);
    std::vector<cmdline::Argument> arguments;
    std::string error;
    bool ok = cmdline::splitArguments(program, argc, argv, specs, arguments, error);
    // In order, as given: --help before a bad value shows the help.
    for (size_t i = 0; ok && i < arguments.size(); ++i) {
        const cmdline::Argument& argument = arguments[i];
        if (argument.flag == "--help") {
            std::cout << serverMessages().usage;
            return 0;
        }
        if (argument.flag.empty()) {
            error = fillIn(serverMessages().unexpectedArgument, {argument.value});
            ok = false;
        }
        for (const Flag& flag : flags())
            if (ok && flag.spec.name == argument.flag && flag.read)
                ok = flag.read(argument.value, options, error);
    }
    // Flags that only make sense together, checked once all are read.
    auto given = [&](std::string_view name) -> const cmdline::Argument* {
        for (const cmdline::Argument& argument : arguments)
            if (argument.flag == name) return &argument;
        return nullptr;
    };
    const bool lockstep = given("--lockstep") != nullptr;
    if (const cmdline::Argument* speed = given("--speed"); ok && lockstep && speed) {
        error = cmdline::flagError(program, "--speed", speed->value,
                                   serverMessages().notWithLockstep);
        ok = false;
    }
    for (std::string_view flag : {"--start-after", "--step-timeout"})
        if (ok && !lockstep && given(flag)) {
            error = fillIn(serverMessages().needsLockstep, {flag});
            ok = false;
        }
    if (!ok) {
        std::cerr << error << '\n' << std::flush;
        return 2;
    }
    return -1;
}

int defaultIoThreads() {
    return static_cast<int>(std::min(8u, usableCores()));
}

struct Server::Parts {
    explicit Parts(const ServerOptions& given) : options(given) {}

    ServerOptions options;
    // First: the signals are blocked before any thread starts, so that every
    // thread inherits the mask.
    StopSignals stopSignals;
    ConsoleWriter console;
    ServerState state;
    SnapshotCache snapshots;
    Connections connections; // outlives the contexts: connections leave it as they go
    // Each I/O thread runs a context of its own, and the connections are
    // dealt out to them in turn: a connection's handlers then run on the
    // thread that waits for its socket, with no hand-off through a shared
    // queue, and no lock of a shared queue for many threads to contend for.
    // In lockstep with no core to spare beside the I/O threads, they take
    // turns on the same cores anyway, and one context shared by all of them
    // lets whichever runs serve any ready connection; the first of them
    // then serves alone while the barrier is small.
    std::vector<std::unique_ptr<boost::asio::io_context>> contexts;
    bool sharedContext = false;
    std::atomic<size_t> nextContext{0};
    std::vector<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work;

    boost::asio::io_context& placeConnection() {
        return *contexts[nextContext.fetch_add(1, std::memory_order_relaxed) % contexts.size()];
    }
    std::unique_ptr<Listener> robotListener, viewerListener;
    std::vector<std::thread> ioThreads;
    std::thread simulation, exporter;
    bool started = false;
    bool shutDown = false;
    bool listenerFailed = false;
    std::chrono::steady_clock::time_point startTime;

    void serveIo(int index);
    void shutdown();
};

void Server::Parts::serveIo(int index) {
    // Outside lockstep the tick goes first on a saturated machine; in
    // lockstep the ticks wait for the connections anyway.
    const bool lockstep = state.clock.settings().mode == ClockSettings::Mode::lockstep;
    if (!lockstep) lowerConnectionPriority();
    boost::asio::io_context& io = *contexts[sharedContext ? 0 : static_cast<size_t>(index)];
    for (;;) {
        try {
            if (!lockstep) {
                io.run();
                return;
            }
            // A lockstep tick is a chain of hand-offs: the client, this
            // thread, the simulation thread. While the barrier is small, a
            // thread that has just served spins a moment on ready handlers
            // before it sleeps, so that it catches the step's reply and the
            // next request awake rather than by a wake-up every tick. A
            // thread with nothing to serve sleeps in run_one and never spins.
            // On the shared context only the first thread serves then (a
            // hand-off between two threads costs a wake-up every tick), and
            // the others sleep until the barrier grows or the server stops.
            const bool spins = !sharedContext || index == 0;
            while (!io.stopped()) {
                if (!spins) state.clock.idleWhileSpinPays();
                if (io.poll_one() > 0) continue;
                if (spins && state.clock.spinWhileWorthIt([&io] { return io.poll_one() > 0; }))
                    continue;
                io.run_one();
            }
            return;
        } catch (const std::exception& failure) {
            errorLine(fillIn(serverMessages().ioFailed, {failure.what()}));
        }
    }
}

Server::Server(const ServerOptions& options) : parts_(std::make_unique<Parts>(options)) {}

Server::~Server() {
    parts_->shutdown();
}

uint16_t Server::robotPort() const {
    return parts_->robotListener ? parts_->robotListener->port() : 0;
}

uint16_t Server::viewerPort() const {
    return parts_->viewerListener ? parts_->viewerListener->port() : 0;
}

void Server::stop() {
    parts_->stopSignals.request();
}

bool Server::start() {
    Parts& p = *parts_;
    const ServerOptions& options = p.options;
    // A world is read before anything listens: a bad file ends the server
    // with its one error line, never a run in some other world.
    std::shared_ptr<world::Sensing> surroundings;
    if (!options.worldFile.empty()) {
        world::Layout loaded;
        std::string error;
        if (!world::loadWorld(options.worldFile, loaded, error)) {
            errorLine(fillIn(serverMessages().worldFailed, {error}));
            return false;
        }
        surroundings = std::make_shared<world::Sensing>(std::move(loaded));
    }

    net::raiseOpenFilesLimit();

    ServerState& state = p.state;
    state.world.surroundings = std::move(surroundings);
    state.verbose = options.verbose;
    const ClockSettings::Mode mode = options.clock.mode;
    const int threads = options.ioThreads > 0 ? options.ioThreads : defaultIoThreads();
    p.sharedContext =
        mode == ClockSettings::Mode::lockstep && threads >= static_cast<int>(usableCores());
    state.clock.configure(options.clock, usableCores(), !p.sharedContext);
    state.requestStop = [&p] { p.stopSignals.request(); };
    // At --speed max ticks follow each other without a pause: the lock then
    // serves in turn, so that no waiting request is passed over. (In lockstep
    // the ticks wait for the connections anyway.)
    state.tableLock.setInTurn(mode == ClockSettings::Mode::noPause);
    state.world.keepsLastTick = true;
    state.world.queriesReadLastTick = mode == ClockSettings::Mode::lockstep;
    if (!options.recordPath.empty()) ignoreFileSizeSignal();

    p.startTime = std::chrono::steady_clock::now();
    std::unique_ptr<Recorder> recorder;
    if (!options.recordPath.empty()) recorder = std::make_unique<Recorder>(options.recordPath);
    OwnedFile script;
    if (options.writeScript) script = openScript(options.scriptFile);
    // The script goes to the thread that writes it: the simulation thread
    // when the export follows simulated time, else an export thread of its own.
    const bool followsTicks = options.clock.exportFollowsTicks();
    p.simulation = std::thread(simulationLoop, std::ref(state), std::move(recorder),
                               followsTicks ? std::move(script) : OwnedFile());
    if (!followsTicks && options.writeScript)
        p.exporter = std::thread(exportLoop, std::ref(state), std::move(script));

    for (int i = 0; i < (p.sharedContext ? 1 : threads); ++i) {
        p.contexts.push_back(
            std::make_unique<boost::asio::io_context>(p.sharedContext ? threads : 1));
        // Each context's reactor (its epoll set and wake-up descriptors) is
        // made now rather than with its first connection: what the server
        // holds once it listens is what it holds while idle.
        boost::asio::steady_timer timer(*p.contexts.back());
    }
    auto place = [&p]() -> boost::asio::io_context& { return p.placeConnection(); };
    p.robotListener = std::make_unique<Listener>(
        *p.contexts.front(), place, options.robotPort, options.bindAddress,
        [&p](TcpSocket socket, std::string peer) {
            // Ids follow the order of accepts.
            int id = drawRobotId(p.state);
            if (id < 0) {
                errorLine(serverMessages().acceptFailed);
                return;
            }
            auto connection = std::make_shared<RobotConnection>(p.state, p.connections,
                                                                std::move(socket), peer, id);
            p.connections.add(connection);
            connection->start();
        });
    if (!p.robotListener->valid())
        errorLine(listenerFailure("robot", "robots", options.robotPort,
                                  p.robotListener->error()));
    p.viewerListener = std::make_unique<Listener>(
        *p.contexts.front(), place, options.viewerPort, options.bindAddress,
        [&p](TcpSocket socket, std::string peer) {
            auto connection = std::make_shared<ViewerConnection>(
                p.state, p.snapshots, p.connections, std::move(socket), peer);
            p.connections.add(connection);
            connection->start();
        });
    if (!p.viewerListener->valid())
        errorLine(listenerFailure("viewer", "viewers", options.viewerPort,
                                  p.viewerListener->error()));
    p.listenerFailed = !p.robotListener->valid() || !p.viewerListener->valid();
    if (options.robotPort == 0 || options.viewerPort == 0) {
        // For scripts and tests that let the system pick the ports.
        auto bound = [](const Listener& listener, uint16_t asked) {
            return listener.valid() ? listener.port() : asked;
        };
        consoleLine(fillIn(serverMessages().ports,
                           {std::to_string(bound(*p.robotListener, options.robotPort)),
                            std::to_string(bound(*p.viewerListener, options.viewerPort))}));
    }
    for (auto& context : p.contexts)
        p.work.push_back(boost::asio::make_work_guard(*context));
    for (int i = 0; i < threads; ++i)
        p.ioThreads.emplace_back([&p, i] { p.serveIo(i); });
    p.robotListener->start();
    p.viewerListener->start();
    p.started = true;
    return true;
}

int Server::run(int inputFd) {
    Parts& p = *parts_;
    const std::string klicKonec = "a";
    std::string textKonec;
    // Reading starts before the prompt is printed.
    ConsoleWords console(inputFd, p.stopSignals);
    bool reading = true;
    while (textKonec != klicKonec) {
        if (reading)
            consoleText(fillIn(serverMessages().stopPrompt, {klicKonec}));
        ConsoleWords::Got got = console.next(textKonec);
        if (got == ConsoleWords::Got::signal) break;
        if (got == ConsoleWords::Got::end) {
            // No more console: keep serving until a stop signal.
            reading = false;
            p.stopSignals.wait();
            break;
        }
    }
    p.shutdown();
    return p.listenerFailed ? 1 : 0;
}

void Server::Parts::shutdown() {
    if (shutDown) return;
    shutDown = true;
    state.stopRequested = true;
    state.clock.stopTicking();
    if (simulation.joinable()) simulation.join();
    // After the last tick, so that every waiting step gets the same count.
    state.clock.stop();
    if (exporter.joinable()) exporter.join();
    if (!started) return;
    // Every connection waiting in "step" gets its reply before the end.
    state.clock.waitForStepReplies(1000);
    // The designed wait for a last client: one more accept, at most 1000 ms.
    robotListener->acceptOneMore();
    robotListener->waitEnded(options.lastClientWaitMs);
    robotListener->close();
    viewerListener->close();
    // Each connection finishes the write it is sending, for a while; then
    // the I/O threads stop, and what is left goes with the io_context.
    connections.closeAll();
    connections.waitEmpty(std::chrono::milliseconds(1000));
    work.clear();
    for (auto& context : contexts)
        context->stop();
    for (std::thread& thread : ioThreads)
        thread.join();
    ioThreads.clear();
    if (options.clock.tickLimit > 0) {
        // The summary of a batch run.
        std::size_t robots;
        {
            TableLock::Hold csh = state.tableLock.lockForReading();
            robots = state.world.robots.size();
        }
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.3f",
                      std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime)
                          .count());
        consoleLine(fillIn(serverMessages().summary, {std::to_string(state.ticksRun.load()),
                                           std::to_string(robots), seconds}));
    }
}

int runServer(const ServerOptions& options, int inputFd) {
    Server server(options);
    if (!server.start()) return 1;
    return server.run(inputFd);
}

} // namespace arena
