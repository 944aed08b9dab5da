// Ticks per second of arenasrv outside real time, measured on loopback.
//
//   arenastep --server PATH --mode lockstep --connections K [--seconds S] [--pipelined]
//             [--client-threads T]
//     starts arenasrv --lockstep --start-after K. Each of K connections sends,
//     per tick, one motor command, one encoder query and one "step", each
//     after the reply before it; with --pipelined it first turns on
//     "replyEnd 1", then sends both motor powers and "step" in one write per
//     tick. The client drives the connections with epoll, from one thread or,
//     with --client-threads, from T threads with K / T connections each, so
//     that the client is not the limit. The same client and requests first run against
//     the floor: a one-thread epoll peer in this process that answers "1" to
//     every request at once (followed by a NUL when pipelined). Prints both
//     figures in rounds per second (ticks per second for the server) and
//     their ratio; --no-floor skips the floor.
//   arenastep --server PATH --mode max --connections K [--seconds S]
//     starts arenasrv --speed max; K connections register, robot i at
//     (3 (i + 1), 0), so that no robot stays at the origin where the next
//     registers, and stay idle; one more asks "step 100" over and over. At
//     the end every connection asks "amIAlive", and the number alive is printed.
//
// The server runs in a temporary directory (its export and console there).
// Pin the tool with taskset to pin the server as well. "--server-flag F"
// (repeatable) passes F on to arenasrv, for example --no-script.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cmdline.h"
#include "eventpoll.h"
#include "floorpeer.h"
#include "net.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    std::string server;
    std::string mode = "lockstep";
    int connections = 1;
    double seconds = 5;
    bool pipelined = false;
    bool floor = true;
    int clientThreads = 1; // --client-threads: lockstep client threads
    std::vector<std::string> serverFlags; // --server-flag: passed on to arenasrv
};

// A blocking request and its reply (one receive), for the setup.
std::string ask(int fd, const std::string& type, const std::string& value) {
    std::string bytes = type + "\n" + value + std::string(1, '\0');
    if (!arena::net::sendAll(fd, bytes.data(), bytes.size())) return "";
    char reply[256];
    std::ptrdiff_t got = arena::net::receiveSome(fd, reply, sizeof reply);
    return got > 0 ? std::string(reply, static_cast<size_t>(got)) : "";
}

std::string request(const std::string& type, const std::string& value) {
    return type + "\n" + value + std::string(1, '\0');
}

// K connections to 127.0.0.1:port, each registered and placed at
// (3 (i + 1), 0); with `replyEnd`, "replyEnd 1" turned on. Empty on failure.
std::vector<arena::net::Socket> connectRobots(uint16_t port, int k, bool replyEnd) {
    std::vector<arena::net::Socket> robots;
    for (int i = 0; i < k; ++i) {
        arena::net::ConnectError error;
        arena::net::Socket socket = arena::net::connectTcp("127.0.0.1", port, error);
        if (!socket.valid() || ask(socket.fd(), "connect", "bench") != "1" ||
            ask(socket.fd(), "positionX", std::to_string(3 * (i + 1))).empty() ||
            (replyEnd && ask(socket.fd(), "replyEnd", "1") != std::string("1\0", 2))) {
            std::fprintf(stderr, "arenastep: connection %d failed\n", i);
            return {};
        }
        bench::setNoDelay(socket.fd());
        robots.push_back(std::move(socket));
    }
    return robots;
}

// The lockstep client: every connection goes through its cycle of requests on
// its own. The connections are dealt out to `threads` client threads, each
// driving its share with an epoll set of its own. Rounds per second:
// completed cycles over all connections, divided by K and by the measured
// seconds, which all threads share.
double driveLockstep(std::vector<arena::net::Socket>& robots, bool pipelined, double seconds,
                     int threads, bool& failedOut) {
    // Plain: three requests, each after the reply before it. Pipelined: one
    // write of three requests, three NUL-ended replies.
    const std::vector<std::string> plain = {request("setLeftMotor", "60"),
                                            request("encoder", "left"), request("step", "")};
    const std::string together =
        request("setLeftMotor", "60") + request("setRightMotor", "60") + request("step", "");
    struct Connection {
        int fd;
        size_t phase = 0;    // plain: the request awaiting its reply
        int endsAwaited = 0; // pipelined: NULs still to come
        long long cycles = 0;
    };
    const auto warmUp = Clock::now() + std::chrono::milliseconds(500);
    const auto end =
        warmUp + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::atomic<bool> failed{false};
    std::atomic<long long> measured{0};
    auto drive = [&](size_t first, size_t count) {
        std::vector<Connection> connections;
        bench::Poller poller;
        for (size_t i = 0; i < count; ++i) {
            int fd = robots[first + i].fd();
            bench::setNonBlocking(fd);
            connections.push_back({fd});
            poller.add(fd, i);
        }
        auto send = [&](Connection& c) {
            const std::string& bytes = pipelined ? together : plain[c.phase];
            if (pipelined) c.endsAwaited = 3;
            if (bench::writeSome(c.fd, bytes.data(), bytes.size()) !=
                static_cast<std::ptrdiff_t>(bytes.size()))
                failed = true;
        };
        auto cyclesNow = [&] {
            long long total = 0;
            for (const Connection& c : connections)
                total += c.cycles;
            return total;
        };
        for (Connection& c : connections)
            send(c);
        char buffer[4096];
        bool measuring = false;
        long long atStart = 0;
        while (!failed) {
            auto now = Clock::now();
            if (!measuring && now >= warmUp) {
                measuring = true;
                atStart = cyclesNow();
            }
            if (now >= end) break;
            for (const bench::Poller::Event& event : poller.wait(100)) {
                Connection& c = connections[event.key];
                std::ptrdiff_t got = bench::readSome(c.fd, buffer, sizeof buffer);
                if (got == bench::wouldBlock) continue;
                if (got <= 0) {
                    failed = true;
                    break;
                }
                if (pipelined) {
                    for (std::ptrdiff_t i = 0; i < got; ++i)
                        if (buffer[i] == '\0') --c.endsAwaited;
                    if (c.endsAwaited > 0) continue;
                    ++c.cycles;
                } else if (++c.phase == plain.size()) {
                    c.phase = 0;
                    ++c.cycles;
                }
                send(c);
            }
        }
        measured += cyclesNow() - atStart;
    };
    const size_t k = robots.size();
    const size_t n = std::min(k, static_cast<size_t>(threads));
    std::vector<std::thread> others;
    for (size_t t = 1; t < n; ++t)
        others.emplace_back(drive, k * t / n, k * (t + 1) / n - k * t / n);
    drive(0, k / n);
    for (std::thread& thread : others)
        thread.join();
    failedOut = failed;
    return static_cast<double>(measured) / static_cast<double>(k) / seconds;
}

int runLockstep(const Options& options) {
    const int k = options.connections;
    const char* mode = options.pipelined ? "lockstep-pipelined" : "lockstep";
    double floorRate = 0;
    bool failed = false;
    if (options.floor) {
        bench::FloorPeer peer;
        std::vector<arena::net::Socket> robots = connectRobots(peer.port(), k, options.pipelined);
        if (robots.empty()) return 1;
        floorRate = driveLockstep(robots, options.pipelined, options.seconds,
                                  options.clientThreads, failed);
        if (failed) {
            std::fprintf(stderr, "arenastep: a floor connection failed\n");
            return 1;
        }
    }
    bench::ServerChild server;
    std::string error;
    std::vector<std::string> args{"--lockstep", "--start-after", std::to_string(k)};
    args.insert(args.end(), options.serverFlags.begin(), options.serverFlags.end());
    if (!server.start(options.server, args, error)) {
        std::fprintf(stderr, "arenastep: %s\n", error.c_str());
        return 1;
    }
    std::vector<arena::net::Socket> robots =
        connectRobots(server.robotPort(), k, options.pipelined);
    if (robots.empty()) return 1;
    double serverRate = driveLockstep(robots, options.pipelined, options.seconds,
                                      options.clientThreads, failed);
    server.stop();
    if (failed) {
        std::fprintf(stderr, "arenastep: a server connection failed\n");
        return 1;
    }
    std::printf("%s connections=%d seconds=%.2f ticksPerSecond=%.0f", mode, k, options.seconds,
                serverRate);
    if (options.floor)
        std::printf(" floorRoundsPerSecond=%.0f ratio=%.2f", floorRate, serverRate / floorRate);
    std::printf("\n");
    return 0;
}

int runMax(const Options& options) {
    const int k = options.connections;
    bench::ServerChild server;
    std::string error;
    std::vector<std::string> args{"--speed", "max"};
    args.insert(args.end(), options.serverFlags.begin(), options.serverFlags.end());
    if (!server.start(options.server, args, error)) {
        std::fprintf(stderr, "arenastep: %s\n", error.c_str());
        return 1;
    }
    std::vector<arena::net::Socket> robots = connectRobots(server.robotPort(), k, false);
    if (robots.empty()) return 1;
    arena::net::ConnectError connectError;
    arena::net::Socket probe =
        arena::net::connectTcp("127.0.0.1", server.robotPort(), connectError);
    auto step = [&] { return std::atoll(ask(probe.fd(), "step", "100").c_str()); };
    long long firstTick = step();
    auto start = Clock::now();
    long long tick = firstTick;
    while (Clock::now() - start < std::chrono::duration<double>(options.seconds))
        tick = step();
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    int alive = 0;
    for (arena::net::Socket& robot : robots)
        alive += ask(robot.fd(), "amIAlive", "") == "1";
    server.stop();
    long long ticks = tick - firstTick;
    std::printf("max connections=%d alive=%d ticks=%lld seconds=%.2f ticksPerSecond=%.0f\n", k,
                alive, ticks, elapsed, static_cast<double>(ticks) / elapsed);
    return alive == k ? 0 : 3;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    std::vector<arena::cmdline::FlagSpec> specs = {{"--server", true},      {"--mode", true},
                                                   {"--connections", true}, {"--seconds", true},
                                                   {"--server-flag", true}, {"--pipelined", false},
                                                   {"--no-floor", false},    {"--client-threads", true}};
    std::vector<arena::cmdline::Argument> arguments;
    std::string error;
    bool ok = arena::cmdline::splitArguments("arenastep", argc, argv, specs, arguments, error);
    for (const arena::cmdline::Argument& a : arguments) {
        long long count = 0;
        if (!ok) break;
        if (a.flag == "--server") options.server = a.value;
        if (a.flag == "--mode") options.mode = a.value;
        if (a.flag == "--server-flag") options.serverFlags.push_back(a.value);
        if (a.flag == "--pipelined") options.pipelined = true;
        if (a.flag == "--no-floor") options.floor = false;
        if (a.flag == "--connections" &&
            (ok = arena::cmdline::parseInteger("arenastep", a.flag, a.value, 1, 100000,
                                               "a number of connections", count, error)))
            options.connections = static_cast<int>(count);
        if (a.flag == "--client-threads" &&
            (ok = arena::cmdline::parseInteger("arenastep", a.flag, a.value, 1, 64,
                                               "a number of threads", count, error)))
            options.clientThreads = static_cast<int>(count);
        if (a.flag == "--seconds")
            ok =
                arena::cmdline::parsePositive("arenastep", a.flag, a.value, options.seconds, error);
    }
    if (ok && (options.server.empty() || (options.mode != "lockstep" && options.mode != "max"))) {
        error = "arenastep: --server PATH and --mode lockstep|max are needed";
        ok = false;
    }
    if (!ok) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    arena::net::raiseOpenFilesLimit();
    return options.mode == "lockstep" ? runLockstep(options) : runMax(options);
}
