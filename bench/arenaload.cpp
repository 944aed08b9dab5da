// arenaload: drives a running arenasrv on loopback with robot connections in
// closed loops of commands and viewers reading the stream, and measures the
// same request bytes against a bare TCP peer in this process, so that the
// server's round trip is reported as a multiple of that floor. Event-driven:
// a few threads, each with one epoll set, drive every connection, so that
// the tool's own threads do not limit what it measures. Bounded in
// connections, requests and time; stops by itself.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "eventpoll.h"
#include "floorpeer.h"
#include "motion.h"
#include "net.h"

using namespace arena;

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    uint16_t robotPort = 0;
    uint16_t viewerPort = 0;
    int robots = 1;
    int viewers = 0;
    double seconds = 10;
    double floorSeconds = 3;
    long long maxRequests = 50'000'000;
    int threads = 4; // event threads of the robot connections (viewers get as many)
};

constexpr int maxRobots = 5000;
constexpr int maxViewers = 500;
constexpr double maxSeconds = 300;
constexpr int maxThreads = 64;

const char* const usage =
    "Usage: arenaload --robot-port P --viewer-port Q [--robots N] [--viewers M]\n"
    "                 [--seconds T] [--floor-seconds F] [--max-requests R] [--threads K]\n"
    "Drives arenasrv on 127.0.0.1 with N robot connections (at most 5000) in closed\n"
    "loops and M viewers (at most 500) for T seconds (at most 300), after measuring a\n"
    "bare TCP peer in this process for F seconds with the same connections. K event\n"
    "threads (default 4, at most 64) drive the robot connections, as many the viewers.\n";

// The whole text must be a number: "10x" stops before its end and "" converts nothing, so both
// fail. NaN fails too, since its comparisons are false. The value is written even on failure, so
// it may be used only after true. Fractions pass, and the callers' casts to integers cut them:
// "2.7" robots become 2.
bool parseNumber(const char* text, double low, double high, double& value) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && value >= low && value <= high;
}

bool parseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        double v = 0;
        bool ok = false;
        if (flag == "--robot-port" && (ok = parseNumber(argv[i + 1], 1, 65535, v)))
            options.robotPort = static_cast<uint16_t>(v);
        else if (flag == "--viewer-port" && (ok = parseNumber(argv[i + 1], 1, 65535, v)))
            options.viewerPort = static_cast<uint16_t>(v);
        else if (flag == "--robots" && (ok = parseNumber(argv[i + 1], 1, maxRobots, v)))
            options.robots = static_cast<int>(v);
        else if (flag == "--viewers" && (ok = parseNumber(argv[i + 1], 0, maxViewers, v)))
            options.viewers = static_cast<int>(v);
        else if (flag == "--seconds" && (ok = parseNumber(argv[i + 1], 1, maxSeconds, v)))
            options.seconds = v;
        else if (flag == "--floor-seconds" && (ok = parseNumber(argv[i + 1], 0, maxSeconds, v)))
            options.floorSeconds = v;
        else if (flag == "--max-requests" && (ok = parseNumber(argv[i + 1], 1, 1e10, v)))
            options.maxRequests = static_cast<long long>(v);
        else if (flag == "--threads" && (ok = parseNumber(argv[i + 1], 1, maxThreads, v)))
            options.threads = static_cast<int>(v);
        if (!ok) return false;
    }
    if (argc % 2 == 0) return false;
    if (options.robotPort == 0 || options.robotPort == 1111 || options.robotPort == 2222)
        return false;
    if (options.viewers > 0 &&
        (options.viewerPort == 0 || options.viewerPort == 1111 || options.viewerPort == 2222))
        return false;
    return true;
}

// Reply forms: "1", an integer, or a number text as floatToString writes it.
bool isInteger(const std::string& t) {
    // The sign is skipped only if something follows it. A lone "-" therefore reaches the digit
    // test and fails there, and the empty text fails on the next line.
    size_t i = t.size() > 1 && t[0] == '-' ? 1 : 0;
    if (i == t.size()) return false;
    for (; i < t.size(); ++i)
        if (t[i] < '0' || t[i] > '9') return false;
    return true;
}
bool isNumberText(const std::string& t) {
    if (t == "inf" || t == "-inf" || t == "nan" || t == "-nan") return true;
    char* end = nullptr;
    std::strtod(t.c_str(), &end);
    // The conversion must reach the end of the string, so trailing text is refused, and so is a
    // zero byte inside the reply, where strtod stops early.
    if (t.empty() || end != t.c_str() + t.size()) return false;
    size_t e = t.find('e');
    // An exponent must take exactly five characters from the "e" on: "1e+006" has length 6 with
    // the "e" at 1, which gives 5, while "1e+06" gives 4 and is refused.
    return e == std::string::npos || t.size() - e == 5; // e+006, e-005
}

// Tells replyFits which form a reply must have. Only the form is checked, not whether the value is
// right.
enum class Expect { one, integer, count, distance };

struct Request {
    std::string bytes;
    Expect expect;
};

// A request is the command, a newline, the argument and a zero byte that ends it, so "encoder"
// with "left" makes 13 bytes. The newline is there even when the argument is empty. The zero byte
// is appended on its own because a literal's terminator would not become part of the string.
std::string request(const std::string& command, const std::string& argument) {
    std::string text = command + "\n" + argument;
    text.push_back('\0');
    return text;
}

// Round trips of one connection, in microseconds.
struct Samples {
    std::vector<float> roundTrips;
    // errors counts replies of the wrong form, after which the robot goes on. lost counts failed
    // exchanges, at most one per connection, since the robot gives up at the first.
    long long errors = 0;
    long long lost = 0;
};

// One blocking request and its reply (one receive); false when the
// connection failed. For the registration, before the measured loops.
bool exchange(int fd, const std::string& bytes, std::string& reply) {
    if (!net::sendAll(fd, bytes.data(), bytes.size())) return false;
    char buffer[4096];
    std::ptrdiff_t got = net::receiveSome(fd, buffer, sizeof buffer);
    if (got <= 0) return false;
    reply.assign(buffer, static_cast<size_t>(got));
    return true;
}

bool replyFits(const std::string& reply, Expect expect) {
    switch (expect) {
    case Expect::one:
        return reply == "1";
    case Expect::integer:
        return isInteger(reply);
    case Expect::count:
        // isInteger has already refused the empty text, so the first character exists.
        return isInteger(reply) && reply[0] != '-';
    case Expect::distance:
        return reply == "-1" || isNumberText(reply);
    }
    return false;
}

// The id of the robot that drives at constant full power, once known.
std::atomic<int> steadyId{-1};

// One object per phase, shared by its robot threads. runRobots sets go once after the settling
// time and stop once after the measured time, and the threads only read both.
struct Shared {
    std::atomic<bool> go{false};
    std::atomic<bool> stop{false};
    std::atomic<long long> requests{0};
    long long maxRequests = 0;
};

// The powers of robot `index`: robot 0, the steady one, drives straight at
// full power; the others turn at random.
std::pair<int, int> powersOf(int index) {
    std::mt19937 random(static_cast<uint32_t>(index) * 2654435761u + 1);
    const bool steady = index == 0;
    int right = steady ? 127 : std::uniform_int_distribution<int>(-127, 40)(random);
    return {127, right};
}

// Registers robot `index` and moves it away from the origin before a tick
// eliminates it there; again if a tick came first. False when the
// connection failed.
bool registerRobot(int fd, int index, Samples& samples) {
    std::string reply;
    auto check = [&](const std::string& bytes, Expect expect) {
        if (!exchange(fd, bytes, reply)) {
            ++samples.lost;
            return false;
        }
        if (!replyFits(reply, expect)) ++samples.errors;
        return true;
    };
    const bool steady = index == 0; // the robot that shows the simulation's period
    auto [left, right] = powersOf(index);
    for (int attempt = 0; attempt < 20; ++attempt) {
        std::string name = "load" + std::to_string(index);
        float x = steady ? -10000.0f : 6.0f * static_cast<float>(index % 64) + 10;
        float y = steady ? 0.0f : 6.0f * static_cast<float>(index / 64) + 10;
        if (!check(request("connect", name), Expect::one) ||
            !check(request("positionX", std::to_string(x)), Expect::one) ||
            !check(request("positionY", std::to_string(y)), Expect::one) ||
            !check(request("rotation", steady ? "3.14159" : "0"), Expect::one) ||
            !check(request("setLeftMotor", std::to_string(left)), Expect::one) ||
            !check(request("setRightMotor", std::to_string(right)), Expect::one))
            return false;
        if (!exchange(fd, request("amIAlive", ""), reply)) return false;
        if (reply == "1") break;
    }
    if (steady && exchange(fd, request("getMyId", ""), reply) && isInteger(reply))
        steadyId = std::atoi(reply.c_str());
    return true;
}

// The closed loop of one robot connection: motors, both encoders, a distance
// and the number of robots, each request sent when the reply before it has
// come, each reply checked. `checked` is false for the bare peer, which
// answers every request alike.
struct RobotLoop {
    int fd = -1;
    bool checked = false;
    std::vector<Request> cycle;
    size_t next = 0;
    Clock::time_point sent;
    bool done = false;
    Samples samples;
};

std::vector<Request> cycleOf(int index) {
    auto [left, right] = powersOf(index);
    return {
        {request("setLeftMotor", std::to_string(left)), Expect::one},
        {request("encoder", "left"), Expect::integer},
        {request("setRightMotor", std::to_string(right)), Expect::one},
        {request("encoder", "right"), Expect::integer},
        {request("distanceFromRobot", std::to_string(index / 2)), Expect::distance},
        {request("numberOfRobots", ""), Expect::count},
    };
}

// Sends the loop's next request; false when the tool's request budget is
// spent or the send failed.
bool sendNext(RobotLoop& loop, Shared& shared) {
    if (shared.requests.fetch_add(1, std::memory_order_relaxed) >= shared.maxRequests) return false;
    const std::string& bytes = loop.cycle[loop.next].bytes;
    loop.sent = Clock::now();
    if (bench::writeSome(loop.fd, bytes.data(), bytes.size()) !=
        static_cast<std::ptrdiff_t>(bytes.size())) {
        ++loop.samples.lost;
        return false;
    }
    return true;
}

// One event thread: drives its share of the robot connections until the stop.
void driveRobots(std::vector<RobotLoop*> loops, Shared& shared) {
    bench::Poller poller;
    while (!shared.go)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    size_t active = 0;
    for (size_t i = 0; i < loops.size(); ++i) {
        RobotLoop& loop = *loops[i];
        loop.samples.roundTrips.reserve(1 << 16);
        bench::setNonBlocking(loop.fd);
        poller.add(loop.fd, i);
        if (sendNext(loop, shared))
            ++active;
        else
            loop.done = true;
    }
    char buffer[4096];
    while (!shared.stop && active > 0) {
        for (const bench::Poller::Event& event : poller.wait(50)) {
            RobotLoop& loop = *loops[event.key];
            if (loop.done) continue;
            std::ptrdiff_t got = bench::readSome(loop.fd, buffer, sizeof buffer);
            if (got == bench::wouldBlock) continue;
            if (got <= 0) {
                ++loop.samples.lost;
                loop.done = true;
                poller.remove(loop.fd);
                --active;
                continue;
            }
            auto took = std::chrono::duration<float, std::micro>(Clock::now() - loop.sent).count();
            if (loop.checked && !replyFits(std::string(buffer, static_cast<size_t>(got)),
                                           loop.cycle[loop.next].expect))
                ++loop.samples.errors;
            if (loop.samples.roundTrips.size() < (1u << 22))
                loop.samples.roundTrips.push_back(took);
            loop.next = (loop.next + 1) % loop.cycle.size();
            if (shared.stop || !sendNext(loop, shared)) {
                loop.done = true;
                poller.remove(loop.fd);
                --active;
            }
        }
    }
}

struct PhaseResult {
    double seconds = 0;
    long long requests = 0;
    long long errors = 0;
    long long lost = 0;
    long long failedConnects = 0;
    // Percentiles and maximum are in microseconds, over the round trips of all connections
    // together.
    double p50 = 0;
    double p99 = 0;
    double max = 0;
};

// N connections in closed loops against 127.0.0.1:port for `seconds`.
PhaseResult runRobots(uint16_t port, const Options& options, bool againstServer, double seconds,
                      long long& retries) {
    Shared shared;
    shared.maxRequests = options.maxRequests;
    PhaseResult result;
    std::vector<RobotLoop> loops(static_cast<size_t>(options.robots));
    // Connected (and against the server registered) from several threads at
    // once, so that retried handshakes overlap.
    {
        std::atomic<int> next{0};
        std::vector<long long> connectorRetries(32, 0);
        std::vector<std::thread> connectors;
        for (int c = 0; c < std::min(options.robots, 32); ++c)
            connectors.emplace_back([&, c] {
                for (int i; (i = next++) < options.robots;) {
                    RobotLoop& loop = loops[static_cast<size_t>(i)];
                    loop.fd =
                        bench::connectLoopback(port, connectorRetries[static_cast<size_t>(c)]);
                    loop.checked = againstServer;
                    loop.cycle = cycleOf(i);
                    if (loop.fd >= 0 && againstServer && !registerRobot(loop.fd, i, loop.samples)) {
                        bench::closeSocket(loop.fd);
                        loop.fd = -1;
                    }
                }
            });
        for (auto& connector : connectors)
            connector.join();
        for (long long r : connectorRetries)
            retries += r;
    }
    std::vector<std::vector<RobotLoop*>> shares(static_cast<size_t>(options.threads));
    size_t connectedCount = 0;
    for (RobotLoop& loop : loops) {
        if (loop.fd < 0) {
            ++result.failedConnects;
            continue;
        }
        shares[connectedCount++ % shares.size()].push_back(&loop);
    }
    std::vector<std::thread> threads;
    for (auto& share : shares)
        if (!share.empty()) threads.emplace_back(driveRobots, share, std::ref(shared));
    // Let the connections settle before the measured time.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto start = Clock::now();
    shared.go = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    shared.stop = true;
    for (auto& thread : threads)
        thread.join();
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (RobotLoop& loop : loops) {
        if (loop.fd < 0) continue;
        if (againstServer) {
            // Requests are framed by their NULs, so "finish" is a request of
            // its own even behind one whose reply is still on its way.
            std::string bye = request("finish", "");
            bench::writeSome(loop.fd, bye.data(), bye.size());
        }
        bench::closeSocket(loop.fd);
    }

    std::vector<float> all;
    for (const RobotLoop& loop : loops) {
        all.insert(all.end(), loop.samples.roundTrips.begin(), loop.samples.roundTrips.end());
        result.errors += loop.samples.errors;
        result.lost += loop.samples.lost;
    }
    result.requests = static_cast<long long>(all.size());
    if (!all.empty()) {
        auto at = [&](double q) {
            size_t k = static_cast<size_t>(q * static_cast<double>(all.size() - 1));
            std::nth_element(all.begin(), all.begin() + static_cast<long>(k), all.end());
            return static_cast<double>(all[k]);
        };
        result.p50 = at(0.50);
        result.p99 = at(0.99);
        result.max = *std::max_element(all.begin(), all.end());
    }
    return result;
}

// Encoder values of a robot at full power from rest, tick by tick, as the
// simulation computes them, to turn an encoder reading into a tick count.
std::vector<int> fullPowerEncoder(int ticks) {
    std::vector<int> readings;
    float speed = 0, encoder = 0;
    for (int t = 0; t < ticks; ++t) {
        float a =
            motorAcceleration(127, fullScale, driveGain, dragNumerator, speed, dragDenominator);
        speed = integrateSpeed(speed, a, deadBand, timeStep);
        encoder = integrateEncoder(encoder, speed, encoderScale, timeStep);
        readings.push_back(static_cast<int>(encoder));
    }
    return readings;
}

struct ViewerResult {
    long long bytes = 0;
    long long records = 0;
    long long malformed = 0;
    bool sawSteady = false;
    // Times are seconds since the common origin, and ticks are indexes into the encoder table.
    // Together they give the period as time passed per tick passed.
    double firstTime = 0, lastTime = 0;
    long long firstTick = -1, lastTick = -1;
};

// One viewer connection: what it has read of a record not yet complete.
struct ViewerLoop {
    int fd = -1;
    bool open = true;
    std::string pending;
    ViewerResult result;
};

// Checks every record's form (25 fields, each followed by ";", then "$"),
// and, for the steady robot, notes when which tick was seen.
void readStream(ViewerLoop& viewer, const char* data, size_t size, double now,
                const std::vector<int>& encoderByTick) {
    ViewerResult& result = viewer.result;
    std::string& pending = viewer.pending;
    result.bytes += static_cast<long long>(size);
    pending.append(data, size);
    size_t begin = 0;
    for (;;) {
        size_t end = pending.find('$', begin);
        if (end == std::string::npos) break;
        ++result.records;
        int fields = 0;
        long long id = -1, leftEncoder = 0;
        bool good = end > begin && pending[end - 1] == ';';
        for (size_t at = begin; good && at < end; ++fields) {
            size_t semicolon = pending.find(';', at);
            if (semicolon == std::string::npos || semicolon > end) {
                good = false;
                break;
            }
            if (fields == 0) id = std::strtoll(pending.c_str() + at, nullptr, 10);
            if (fields == 11) leftEncoder = std::strtoll(pending.c_str() + at, nullptr, 10);
            at = semicolon + 1;
        }
        if (!good || fields != 25) ++result.malformed;
        if (good && id == steadyId.load() && !encoderByTick.empty()) {
            auto it = std::lower_bound(encoderByTick.begin(), encoderByTick.end(),
                                       static_cast<int>(leftEncoder));
            if (it != encoderByTick.end() && *it == leftEncoder && leftEncoder > 0) {
                long long tick = it - encoderByTick.begin();
                if (!result.sawSteady) {
                    result.sawSteady = true;
                    result.firstTime = now;
                    result.firstTick = tick;
                }
                if (tick != result.lastTick) {
                    result.lastTime = now;
                    result.lastTick = tick;
                }
            }
        }
        begin = end + 1;
    }
    pending.erase(0, begin);
    if (pending.size() > (1u << 20)) {
        ++result.malformed;
        pending.clear();
    }
}

// One event thread: reads its share of the viewers until the stop.
void driveViewers(std::vector<ViewerLoop*> viewers, const std::atomic<bool>& stop,
                  Clock::time_point origin, const std::vector<int>& encoderByTick) {
    bench::Poller poller;
    for (size_t i = 0; i < viewers.size(); ++i) {
        bench::setNonBlocking(viewers[i]->fd);
        poller.add(viewers[i]->fd, i);
    }
    std::vector<char> buffer(65536);
    while (!stop) {
        for (const bench::Poller::Event& event : poller.wait(50)) {
            ViewerLoop& viewer = *viewers[event.key];
            if (!viewer.open) continue;
            std::ptrdiff_t got = bench::readSome(viewer.fd, buffer.data(), buffer.size());
            if (got == bench::wouldBlock) continue;
            if (got <= 0) {
                viewer.open = false;
                poller.remove(viewer.fd);
                continue;
            }
            double now = std::chrono::duration<double>(Clock::now() - origin).count();
            readStream(viewer, buffer.data(), static_cast<size_t>(got), now, encoderByTick);
        }
    }
}

// The connections shown are those asked for. The ones that could not be made appear under failed
// connects.
void printPhase(const char* name, const PhaseResult& r, int connections) {
    std::printf(
        "%-6s connections %d, %.2f s: %lld requests, %.0f requests/s, round trip p50 %.1f us, "
        "p99 %.1f us, max %.1f us; wrong replies %lld, lost %lld, failed connects %lld\n",
        name, connections, r.seconds, r.requests, static_cast<double>(r.requests) / r.seconds,
        r.p50, r.p99, r.max, r.errors, r.lost, r.failedConnects);
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fputs(usage, stderr);
        return 2;
    }
    net::raiseOpenFilesLimit();
    long long retries = 0;

    // The floor: the same connections and request bytes against the bare peer,
    // whose listen queue is as short as the server's used to be.
    PhaseResult floor;
    long long floorRetries = 0;
    if (options.floorSeconds > 0) {
        bench::FloorPeer peer(10, options.threads);
        if (!peer.ok()) {
            std::fputs("arenaload: cannot start the bare peer\n", stderr);
            return 1;
        }
        floor = runRobots(peer.port(), options, false, options.floorSeconds, floorRetries);
    }

    // Viewers first, so that they see the steady robot from its start.
    std::vector<int> encoderByTick = fullPowerEncoder(static_cast<int>(options.seconds * 40) + 400);
    std::atomic<bool> stopViewers{false};
    std::vector<ViewerLoop> viewers(static_cast<size_t>(options.viewers));
    std::vector<std::vector<ViewerLoop*>> viewerShares(static_cast<size_t>(options.threads));
    long long failedViewers = 0;
    size_t openViewers = 0;
    auto origin = Clock::now();
    for (ViewerLoop& viewer : viewers) {
        viewer.fd = bench::connectLoopback(options.viewerPort, retries);
        if (viewer.fd < 0) {
            ++failedViewers;
            continue;
        }
        viewerShares[openViewers++ % viewerShares.size()].push_back(&viewer);
    }
    std::vector<std::thread> viewerThreads;
    for (auto& share : viewerShares)
        if (!share.empty())
            viewerThreads.emplace_back(driveViewers, share, std::cref(stopViewers), origin,
                                       std::cref(encoderByTick));
    PhaseResult server = runRobots(options.robotPort, options, true, options.seconds, retries);
    stopViewers = true;
    for (auto& thread : viewerThreads)
        thread.join();
    for (ViewerLoop& viewer : viewers)
        bench::closeSocket(viewer.fd);

    std::printf("arenaload: %d robot connections, %d viewers, %.0f s (floor %.0f s), %u cores, "
                "%d event threads\n",
                options.robots, options.viewers, options.seconds, options.floorSeconds,
                std::thread::hardware_concurrency(), options.threads);
    if (options.floorSeconds > 0) printPhase("floor", floor, options.robots);
    printPhase("server", server, options.robots);
    if (options.floorSeconds > 0 && floor.p50 > 0)
        std::printf("ratio  p50 %.2f x floor, p99 %.2f x floor\n", server.p50 / floor.p50,
                    server.p99 / floor.p99);
    ViewerResult total;
    double periodSum = 0;
    int periodCount = 0;
    for (const ViewerLoop& viewer : viewers) {
        const ViewerResult& v = viewer.result;
        total.bytes += v.bytes;
        total.records += v.records;
        total.malformed += v.malformed;
        if (v.sawSteady && v.lastTick > v.firstTick) {
            periodSum += (v.lastTime - v.firstTime) / static_cast<double>(v.lastTick - v.firstTick);
            ++periodCount;
        }
    }
    if (options.viewers > 0) {
        std::printf("viewers: %lld bytes, %lld records, %lld malformed", total.bytes, total.records,
                    total.malformed);
        if (periodCount > 0)
            std::printf("; simulation period %.2f ms (mean over %d viewers, from the steady "
                        "robot's encoder)\n",
                        1000 * periodSum / periodCount, periodCount);
        else
            std::printf("; steady robot not seen\n");
    }
    std::printf("connect retries (refused, listen queue full): floor %lld, server %lld; failed "
                "viewer connects %lld\n",
                floorRetries, retries, failedViewers);
    return 0;
}
