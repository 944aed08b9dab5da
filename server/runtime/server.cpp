#include "server.h"

#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

#include "cmdline.h"
#include "console.h"
#include "listeners.h"
#include "net.h"
#include "pacing.h"
#include "platform.h"
#include "serverstate.h"
#include "viewerfeed.h"
#include "worldfile.h"

namespace arena {

namespace {

const char* const program = "arenasrv";

const char* const usage =
    "Usage: arenasrv [--robot-port N] [--viewer-port N] [--speed F|max | --lockstep]\n"
    "                [--ticks N] [--record FILE] [--world FILE] [--script FILE]\n"
    "                [--no-script] [--verbose]\n"
    "Simulation server for two-wheeled robots.\n"
    "  --robot-port N     TCP port for robot clients (default 1111; 0: a free one)\n"
    "  --viewer-port N    TCP port for viewers (default 2222; 0: a free one)\n"
    "  --speed F          simulated time runs F times as fast as wall time\n"
    "  --speed max        ticks back to back\n"
    "  --lockstep         a tick runs when every stepping connection asks (\"step\")\n"
    "  --start-after K    lockstep: the first tick waits for K stepping connections (1)\n"
    "  --step-timeout MS  lockstep: tick anyway after MS milliseconds\n"
    "  --ticks N          stop after tick N\n"
    "  --record FILE      write every tick's robots to FILE, for the viewer's playback\n"
    "  --world FILE       run in the world of a JSON world file (docs/world.md)\n"
    "  --script FILE      write the animation script to FILE (default outputSimulation.ms)\n"
    "  --no-script        write no animation script\n"
    "  --verbose          a console line per registration, elimination, finish and ended\n"
    "                     connection, with the tick number\n"
    "  --help             show this text\n"
    "Type a (as a word on the console), or send SIGINT or SIGTERM, to stop.\n";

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
                 error = cmdline::flagError(program, "--world", value, "is not a file name");
                 return false;
             }
             options.worldFile = value;
             return true;
         }},
        {{"--script", true},
         [](const std::string& value, ServerOptions& options, std::string& error) {
             if (value.empty()) {
                 error = cmdline::flagError(program, "--script", value, "is not a file name");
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
                                            "is not a positive number or max");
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
                                        "a number of connections", count, error))
                 return false;
             options.clock.startAfter = static_cast<int>(count);
             return true;
         }},
        {{"--step-timeout", true},
         [](const std::string& value, ServerOptions& options, std::string& error) {
             long long ms = 0;
             if (!cmdline::parseInteger(program, "--step-timeout", value, 1, 86400000,
                                        "a time in milliseconds", ms, error))
                 return false;
             options.clock.stepTimeoutMs = static_cast<int>(ms);
             return true;
         }},
        {{"--ticks", true},
         [](const std::string& value, ServerOptions& options, std::string& error) {
             long long ticks = 0;
             if (!cmdline::parseInteger(program, "--ticks", value, 1, 1000000000000LL,
                                        "a number of ticks", ticks, error))
                 return false;
             options.clock.tickLimit = ticks;
             return true;
         }},
        {{"--record", true},
         [](const std::string& value, ServerOptions& options, std::string& error) {
             if (value.empty()) {
                 error = cmdline::flagError(program, "--record", value, "is not a file name");
                 return false;
             }
             options.recordPath = value;
             return true;
         }},
    };
    return table;
}

// What the threads of the server share. Connection threads are never joined
// and may outlive runServer until the process ends, so it is never destroyed;
// this pointer keeps it reachable once every thread that used it has ended,
// so that leak checkers do not report it as lost.
struct SharedByThreads {
    ServerState state;
    SnapshotCache snapshots;
    ListenerEnd robotListenerEnd;
};
SharedByThreads* sharedByThreads = nullptr;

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
            std::cout << usage;
            return 0;
        }
        if (argument.flag.empty()) {
            error = std::string(program) + ": unexpected argument '" + argument.value +
                    "' (see --help)";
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
                                   "cannot be combined with --lockstep");
        ok = false;
    }
    for (std::string_view flag : {"--start-after", "--step-timeout"})
        if (ok && !lockstep && given(flag)) {
            error = std::string(program) + ": " + std::string(flag) + " needs --lockstep";
            ok = false;
        }
    if (!ok) {
        std::cerr << error << '\n' << std::flush;
        return 2;
    }
    return -1;
}

int runServer(const ServerOptions& options, int inputFd) {
    // A world is read before anything listens: a bad file ends the server
    // with its one error line, never a run in some other world.
    std::shared_ptr<::world::Sensing> surroundings;
    if (!options.worldFile.empty()) {
        ::world::Layout loaded;
        std::string error;
        if (!::world::loadWorld(options.worldFile, loaded, error)) {
            errorLine(std::string(program) + ": " + error);
            return 1;
        }
        surroundings = std::make_shared<::world::Sensing>(std::move(loaded));
    }

    net::raiseOpenFilesLimit();

    // Stop signals are taken as console events: blocked in every thread
    // (the threads started below inherit the mask) and read from a descriptor.
    StopSignals stopSignals;

    sharedByThreads = new SharedByThreads;
    ServerState& state = sharedByThreads->state;
    ListenerEnd* robotListenerEnd = &sharedByThreads->robotListenerEnd;
    state.world.surroundings = std::move(surroundings);
    state.verbose = options.verbose;
    state.clock.configure(options.clock, usableCores());
    const ClockSettings::Mode mode = options.clock.mode;
    // At --speed max ticks follow each other without a pause: the lock then
    // serves in turn, so that no waiting request is passed over. (In lockstep
    // the ticks wait for the connections anyway.)
    state.tableLock.setInTurn(mode == ClockSettings::Mode::noPause);
    state.world.keepsLastTick = true;
    state.world.queriesReadLastTick = mode == ClockSettings::Mode::lockstep;
    if (!options.recordPath.empty()) ignoreFileSizeSignal();

    const std::string scriptPath = options.writeScript ? options.scriptFile : std::string();
    std::thread simulation(simulationLoop, std::ref(state), options.recordPath, scriptPath);
    std::thread exporter;
    if (!options.clock.exportFollowsTicks() && options.writeScript)
        exporter = std::thread(exportLoop, std::ref(state), options.scriptFile.c_str());
    net::Socket robotListener = createListeningSocket(options.robotPort);
    net::Socket viewerListener = createListeningSocket(options.viewerPort);
    if (options.robotPort == 0 || options.viewerPort == 0) {
        // For scripts and tests that let the system pick the ports.
        auto bound = [](const net::Socket& listener, uint16_t asked) {
            return listener.valid() ? net::localPort(listener.fd()) : asked;
        };
        consoleLine(std::string(program) + ": robots on port " +
                    std::to_string(bound(robotListener, options.robotPort)) + ", viewers on port " +
                    std::to_string(bound(viewerListener, options.viewerPort)));
    }
    std::thread(acceptLoop, std::ref(state), std::move(robotListener),
                robotConnectionStarter(state), robotListenerEnd)
        .detach();
    std::thread(acceptLoop, std::ref(state), std::move(viewerListener),
                viewerConnectionStarter(state, sharedByThreads->snapshots), nullptr)
        .detach();

    const std::string klicKonec = "a";
    std::string textKonec;
    ConsoleWords console(inputFd, stopSignals);
    bool reading = true;
    while (textKonec != klicKonec) {
        if (reading)
            consoleText("Stiskem klaves '" + klicKonec +
                        "' se pocka na pripojeni posledniho clienta a potom se vypene "
                        "server...\n\n");
        ConsoleWords::Got got = console.next(textKonec);
        if (got == ConsoleWords::Got::signal) break;
        if (got == ConsoleWords::Got::end) {
            // No more console: keep serving until a stop signal.
            reading = false;
            stopSignals.wait();
            break;
        }
    }

    state.stopRequested = true;
    state.clock.stopTicking();
    simulation.join();
    // After the last tick, so that every waiting step gets the same count.
    state.clock.stop();
    if (exporter.joinable()) exporter.join();
    // Every connection waiting in "step" gets its reply before the process ends.
    state.clock.waitForStepReplies(1000);
    {
        std::unique_lock<std::mutex> hold(robotListenerEnd->lock);
        robotListenerEnd->ended.wait_for(hold, std::chrono::milliseconds(1000),
                                         [&] { return robotListenerEnd->done; });
    }
    std::cout << std::flush;
    return 0;
}

} // namespace arena
