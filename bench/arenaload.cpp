// arenaload: drives a running arenasrv on loopback with robot connections in
// closed loops of commands and viewers reading the stream, and measures the
// same request bytes against a bare TCP peer in this process, so that the
// server's round trip is reported as a multiple of that floor. Bounded in
// connections, requests and time; stops by itself.

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "motion.h"
#include "net.h"

using namespace arena;

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    // Port 0 stands for "not given", and parseOptions turns it down where the port is needed.
    uint16_t robotPort = 0;
    uint16_t viewerPort = 0;
    int robots = 1;
    int viewers = 0;
    double seconds = 10;
    double floorSeconds = 3;
    // The limit holds for all connections of a phase together. The floor and the server phase each
    // count from zero.
    long long maxRequests = 50'000'000;
};

// These limits are also written out in the usage text, so both have to be changed together.
constexpr int maxRobots = 5000;
constexpr int maxViewers = 500;
constexpr double maxSeconds = 300;

const char* const usage =
    "Usage: arenaload --robot-port P --viewer-port Q [--robots N] [--viewers M]\n"
    "                 [--seconds T] [--floor-seconds F] [--max-requests R]\n"
    "Drives arenasrv on 127.0.0.1 with N robot connections (at most 5000) in closed\n"
    "loops and M viewers (at most 500) for T seconds (at most 300), after measuring a\n"
    "bare TCP peer in this process for F seconds with the same connections.\n";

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
    // Arguments are taken in pairs of flag and value. If a flag is given twice, the later value
    // wins.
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
        // ok is still false here both for an unknown flag and for a value out of range, because no
        // branch sets it without parsing successfully.
        if (!ok) return false;
    }
    // An even argc means an odd number of arguments, so the last flag has no value. The loop above
    // never looked at it: with argc 4 it stops after the pair at 1 and 2.
    if (argc % 2 == 0) return false;
    if (options.robotPort == 0 || options.robotPort == 1111 || options.robotPort == 2222)
        return false;
    // The viewer port matters only when viewers are wanted, so it may be left out otherwise.
    if (options.viewers > 0 &&
        (options.viewerPort == 0 || options.viewerPort == 1111 || options.viewerPort == 2222))
        return false;
    return true;
}

// Address and port are stored in network byte order. Port 0 is used by BarePeer to have the system
// choose a free one.
sockaddr_in loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// Connects to 127.0.0.1:port. A full listen queue (the server's backlog is
// 10) refuses or, on Linux, silently drops the handshake; both are retried,
// a dropped one after 200 ms rather than the system's 1 s, for up to 60 s.
// Counts the retries.
int connectLoopback(uint16_t port, std::atomic<long long>& retries) {
    auto deadline = Clock::now() + std::chrono::seconds(60);
    for (;;) {
        // Each attempt gets a new socket, because the state of a socket is unspecified after a
        // failed connect. It starts non-blocking so that poll can bound the wait for the
        // handshake.
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return -1;
        sockaddr_in address = loopback(port);
        int result = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        int error = result == 0 ? 0 : errno;
        if (error == EINPROGRESS) {
            pollfd watch{fd, POLLOUT, 0};
            if (::poll(&watch, 1, 200) == 1) {
                // Being writable only says that the handshake has ended. SO_ERROR says how, and
                // leaves 0 in error on success.
                socklen_t length = sizeof error;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
            } else {
                // A poll that was interrupted ends up here as well and is simply retried like a
                // timeout.
                error = ETIMEDOUT;
            }
        }
        // The callers exchange requests with blocking calls, so the non-blocking flag is taken off
        // before the socket is handed over. The caller owns the descriptor and closes it.
        if (error == 0) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        ::close(fd);
        // Other errors would not pass with time and end the attempts at once. The deadline is
        // looked at only after a failure, so at least one attempt is made.
        if ((error != ECONNREFUSED && error != EAGAIN && error != ETIMEDOUT) ||
            Clock::now() > deadline)
            return -1;
        ++retries;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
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

// One request, one reply; false when the connection failed.
bool exchange(int fd, const std::string& bytes, std::string& reply) {
    if (!net::sendAll(fd, bytes.data(), bytes.size())) return false;
    char buffer[4096];
    // What this one call returns is taken as the whole reply, with no end mark looked for. That
    // rests on each connection having a single request under way at a time.
    ssize_t got = net::receiveSome(fd, buffer, sizeof buffer);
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

// The closed loop of one robot: motors, both encoders, a distance and the
// number of robots, each reply checked. `againstServer` is false for the bare
// peer, which answers every request alike.
void robotLoop(int fd, int index, bool againstServer, Shared& shared, Samples& samples) {
    // The multiplier is odd, so the wrapping 32-bit product differs for different indexes. Each
    // robot thus gets its own sequence, the same in every run.
    std::mt19937 random(static_cast<uint32_t>(index) * 2654435761u + 1);
    std::string reply;
    // Returns false only if the connection failed, and the caller must then stop using it. A reply
    // of the wrong form is counted and the loop goes on.
    auto check = [&](const std::string& bytes, Expect expect) {
        if (!exchange(fd, bytes, reply)) {
            ++samples.lost;
            return false;
        }
        if (againstServer && !replyFits(reply, expect)) ++samples.errors;
        return true;
    };
    const bool steady = index == 0; // the robot that shows the simulation's period
    // The steady robot has 127 on both sides, the case that fullPowerEncoder computes. The others
    // get at most 40 on the right and so turn.
    int right = steady ? 127 : std::uniform_int_distribution<int>(-127, 40)(random);
    int left = 127;
    if (againstServer) {
        // Register, and move away from the origin before a tick eliminates
        // the robot there; again if a tick came first.
        for (int attempt = 0; attempt < 20; ++attempt) {
            std::string name = "load" + std::to_string(index);
            // The others start on a grid 6 apart with 64 to a row: index 65 gets x = 6 * 1 + 10 =
            // 16 and y = 16. The steady robot starts 10,000 away from it, so that it meets none of
            // them.
            float x = steady ? -10000.0f : 6.0f * static_cast<float>(index % 64) + 10;
            float y = steady ? 0.0f : 6.0f * static_cast<float>(index / 64) + 10;
            if (!check(request("connect", name), Expect::one) ||
                !check(request("positionX", std::to_string(x)), Expect::one) ||
                !check(request("positionY", std::to_string(y)), Expect::one) ||
                !check(request("rotation", steady ? "3.14159" : "0"), Expect::one) ||
                !check(request("setLeftMotor", std::to_string(left)), Expect::one) ||
                !check(request("setRightMotor", std::to_string(right)), Expect::one))
                return;
            // A reply other than "1" repeats the whole registration, up to 20 times. After that
            // the robot goes on to the measured loop regardless.
            if (!exchange(fd, request("amIAlive", ""), reply)) return;
            if (reply == "1") break;
        }
        // Publishes the id that the viewer threads compare records with. Until then it is -1 and
        // they match nothing meaningful.
        if (steady && exchange(fd, request("getMyId", ""), reply) && isInteger(reply))
            steadyId = std::atoi(reply.c_str());
    }
    // The requests are built once in advance, so that a measured round trip contains no string
    // building. The motors are set to the same powers each time, which keeps the robot on its
    // course. Robot 7 asks for the distance from robot 3, robots 0 and 1 from robot 0.
    const std::vector<Request> cycle = {
        {request("setLeftMotor", std::to_string(left)), Expect::one},
        {request("encoder", "left"), Expect::integer},
        {request("setRightMotor", std::to_string(right)), Expect::one},
        {request("encoder", "right"), Expect::integer},
        {request("distanceFromRobot", std::to_string(index / 2)), Expect::distance},
        {request("numberOfRobots", ""), Expect::count},
    };
    while (!shared.go)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Room for 65,536 samples keeps early growth of the vector out of the loop.
    samples.roundTrips.reserve(1 << 16);
    for (size_t k = 0; !shared.stop; k = (k + 1) % cycle.size()) {
        // Each request draws a number first. With a limit of 100, numbers 0 to 99 are sent and
        // whoever draws 100 or more stops, so the limit is not exceeded however the threads
        // interleave.
        if (shared.requests.fetch_add(1, std::memory_order_relaxed) >= shared.maxRequests) break;
        auto start = Clock::now();
        if (!check(cycle[k].bytes, cycle[k].expect)) return;
        auto took = std::chrono::duration<float, std::micro>(Clock::now() - start).count();
        // Recording stops at 4,194,304 samples, which bounds the memory at 16 MiB per connection
        // while the loop keeps running.
        if (samples.roundTrips.size() < (1u << 22)) samples.roundTrips.push_back(took);
    }
    if (againstServer) {
        // The reply is not waited for, since the measurement is over and runRobots closes the
        // connection.
        std::string bye = request("finish", "");
        net::sendAll(fd, bye.data(), bye.size());
    }
}

// The bare peer: a listener on 127.0.0.1 that answers every request of a
// connection with "1", one receive and one send per request as the server's
// robot connections do.
class BarePeer {
  public:
    bool start() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The system picks the port, and localPort reads it back once the socket is bound.
        sockaddr_in address = loopback(0);
        int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 10) != 0)
            return false;
        port_ = net::localPort(listener_);
        acceptor_ = std::thread([this] {
            for (;;) {
                int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0) {
                    // These two errors concern a single call or a single client, so the listener
                    // goes on. Other errors end the thread, and that is also how stop gets it to
                    // finish.
                    if (errno == EINTR || errno == ECONNABORTED) continue;
                    return;
                }
                // The detached thread owns its descriptor and touches no member, so it may outlive
                // the peer object. It ends when the client closes its side.
                std::thread([fd] {
                    char buffer[4096];
                    for (;;) {
                        // Each receive counts as one request, which holds because robotLoop sends
                        // the next request only after a reply.
                        ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
                        if (got <= 0) break;
                        if (::send(fd, "1", 1, MSG_NOSIGNAL) != 1) break;
                    }
                    ::close(fd);
                }).detach();
            }
        });
        return true;
    }
    // Closing alone would not wake a thread blocked in accept; on Linux the shutdown does. It has
    // to be called after a successful start, because destroying a thread that is still joinable
    // terminates the process.
    void stop() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        if (acceptor_.joinable()) acceptor_.join();
    }
    uint16_t port() const { return port_; }

  private:
    int listener_ = -1;
    uint16_t port_ = 0;
    std::thread acceptor_;
};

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
                      std::atomic<long long>& retries) {
    Shared shared;
    shared.maxRequests = options.maxRequests;
    PhaseResult result;
    // Connected from several threads at once, so that retried handshakes overlap.
    std::vector<int> connected(static_cast<size_t>(options.robots), -1);
    {
        // The threads draw indexes from a shared counter, and each writes only the elements it
        // drew, so the vector needs no lock. An element left at -1 is a failed connection.
        std::atomic<int> next{0};
        std::vector<std::thread> connectors;
        for (int c = 0; c < std::min(options.robots, 32); ++c)
            connectors.emplace_back([&] {
                for (int i; (i = next++) < options.robots;)
                    connected[i] = connectLoopback(port, retries);
            });
        for (auto& connector : connectors)
            connector.join();
    }
    std::vector<int> fds;
    // Failed connections are dropped and the rest move up, so the robot with index 0, the steady
    // one, exists as long as a single connection succeeded.
    for (int fd : connected) {
        if (fd < 0)
            ++result.failedConnects;
        else
            fds.push_back(fd);
    }
    // Sized before the threads start and not changed afterwards, because each thread holds a
    // reference to its element.
    std::vector<Samples> samples(fds.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < fds.size(); ++i)
        threads.emplace_back(robotLoop, fds[i], static_cast<int>(i), againstServer,
                             std::ref(shared), std::ref(samples[i]));
    // Let every robot register and settle before the measured time.
    std::this_thread::sleep_for(std::chrono::milliseconds(againstServer ? 1000 : 200));
    auto start = Clock::now();
    shared.go = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    shared.stop = true;
    for (auto& thread : threads)
        thread.join();
    // The time is taken after the joins, so it includes the requests still under way when stop was
    // set, whose round trips are recorded as well.
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Closing only after the joins keeps a descriptor from being closed, and its number reused,
    // while a robot still works with it. It also lets the bare peer's connection threads end.
    for (int fd : fds)
        ::close(fd);

    std::vector<float> all;
    for (const Samples& s : samples) {
        all.insert(all.end(), s.roundTrips.begin(), s.roundTrips.end());
        result.errors += s.errors;
        result.lost += s.lost;
    }
    // Counts recorded round trips, so registration requests and failed exchanges are left out.
    result.requests = static_cast<long long>(all.size());
    if (!all.empty()) {
        // Picks the sample at the rank rounded down: with 1000 samples, 0.99 * 999 = 989.01 gives
        // index 989. nth_element only reorders the samples, so the calls can follow one another
        // without a full sort.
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
    // Element t is the reading after t + 1 ticks. Speed is updated before the encoder, which uses
    // the new speed, and the reading is cut to a whole number while the running value keeps its
    // fraction.
    std::vector<int> readings;
    float speed = 0, encoder = 0;
    for (int t = 0; t < ticks; ++t) {
        float a = motorAcceleration(127, sim::fullScale, sim::driveGain, sim::dragNumerator, speed,
                                    sim::dragDenominator);
        speed = integrateSpeed(speed, a, sim::deadBand, sim::timeStep);
        encoder = integrateEncoder(encoder, speed, sim::encoderScale, sim::timeStep);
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

// Reads the stream, checks every record's form (25 fields, each followed by
// ";", then "$"), and, for the steady robot, notes when which tick was seen.
void viewerLoop(int fd, const std::atomic<bool>& stop, Clock::time_point origin,
                const std::vector<int>& encoderByTick, ViewerResult& result) {
    // The 200 ms limit lets the loop look at stop even when the stream is silent.
    timeval timeout{0, 200000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string pending;
    char buffer[65536];
    while (!stop) {
        ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            break;
        }
        // One time serves every record of this receive, taken before parsing so that parsing does
        // not delay it.
        double now = std::chrono::duration<double>(Clock::now() - origin).count();
        result.bytes += got;
        // A record may be cut anywhere between two receives, so its beginning waits here until its
        // "$" arrives.
        pending.append(buffer, static_cast<size_t>(got));
        size_t begin = 0;
        for (;;) {
            size_t end = pending.find('$', begin);
            if (end == std::string::npos) break;
            ++result.records;
            // Fields: text up to each ";".
            int fields = 0;
            long long id = -1, leftEncoder = 0;
            size_t at = begin;
            // An empty record, or one whose last field lacks its ";", is malformed without looking
            // at the fields.
            bool good = end > begin && pending[end - 1] == ';';
            while (good && at < end) {
                size_t semicolon = pending.find(';', at);
                if (semicolon == std::string::npos || semicolon > end) {
                    good = false;
                    break;
                }
                std::string field = pending.substr(at, semicolon - at);
                if (fields == 0) id = std::atoll(field.c_str());
                if (fields == 11) leftEncoder = std::atoll(field.c_str());
                ++fields;
                at = semicolon + 1;
            }
            if (!good || fields != 25) ++result.malformed;
            // Only a well-formed record has had its id field read. lower_bound needs readings that
            // do not fall, and it returns the first tick with the reading.
            if (good && id == steadyId.load() && !encoderByTick.empty()) {
                auto it = std::lower_bound(encoderByTick.begin(), encoderByTick.end(),
                                           static_cast<int>(leftEncoder));
                // Only exact matches count, so a value between two table entries is passed over.
                // Zero is left out because it does not tell a robot that has just started from one
                // still at rest.
                if (it != encoderByTick.end() && *it == leftEncoder && leftEncoder > 0) {
                    long long tick = it - encoderByTick.begin();
                    if (!result.sawSteady) {
                        result.sawSteady = true;
                        result.firstTime = now;
                        result.firstTick = tick;
                    }
                    // Time moves on only when the tick changes, so seeing the same tick again does
                    // not lengthen the measured span.
                    if (tick != result.lastTick) {
                        result.lastTime = now;
                        result.lastTick = tick;
                    }
                }
            }
            begin = end + 1;
        }
        // Removing all finished records at once moves the remaining bytes only once per receive.
        pending.erase(0, begin);
        // More than 1 MiB without a "$" is counted as one malformed record and dropped, which
        // bounds the memory.
        if (pending.size() > (1u << 20)) {
            ++result.malformed;
            pending.clear();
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
    // Needed before the first socket: in the floor phase both ends of a connection are in this
    // process, so 5000 robots take 10,000 descriptors.
    net::raiseOpenFilesLimit();
    std::atomic<long long> retries{0};

    // The floor: the same connections and request bytes against the bare peer.
    PhaseResult floor;
    if (options.floorSeconds > 0) {
        BarePeer peer;
        if (!peer.start()) {
            std::fputs("arenaload: cannot start the bare peer\n", stderr);
            return 1;
        }
        floor = runRobots(peer.port(), options, false, options.floorSeconds, retries);
        peer.stop();
    }
    // Takes the floor's count and resets it, so that what is counted from here on, the viewers'
    // retries included, belongs to the server phase.
    long long floorRetries = retries.exchange(0);

    // Viewers first, so that they see the steady robot from its start.
    std::vector<int> encoderByTick = fullPowerEncoder(static_cast<int>(options.seconds * 40) + 400);
    std::atomic<bool> stopViewers{false};
    // Sized in advance so that each viewer thread can write its own element. A viewer that failed
    // to connect leaves zeros, which add nothing to the totals.
    std::vector<ViewerResult> viewers(static_cast<size_t>(options.viewers));
    std::vector<std::thread> viewerThreads;
    long long failedViewers = 0;
    auto origin = Clock::now();
    for (int v = 0; v < options.viewers; ++v) {
        int fd = connectLoopback(options.viewerPort, retries);
        if (fd < 0) {
            ++failedViewers;
            continue;
        }
        // fd and v are copied because they change or end with the loop pass, while the rest
        // outlives the threads, which are joined below.
        viewerThreads.emplace_back([&, fd, v] {
            viewerLoop(fd, stopViewers, origin, encoderByTick, viewers[v]);
            ::close(fd);
        });
    }
    PhaseResult server = runRobots(options.robotPort, options, true, options.seconds, retries);
    // Set only after the robots have finished, so the viewers watch the whole phase.
    stopViewers = true;
    for (auto& thread : viewerThreads)
        thread.join();

    std::printf("arenaload: %d robot connections, %d viewers, %.0f s (floor %.0f s), %u cores\n",
                options.robots, options.viewers, options.seconds, options.floorSeconds,
                std::thread::hardware_concurrency());
    if (options.floorSeconds > 0) printPhase("floor", floor, options.robots);
    printPhase("server", server, options.robots);
    if (options.floorSeconds > 0 && floor.p50 > 0)
        std::printf("ratio  p50 %.2f x floor, p99 %.2f x floor\n", server.p50 / floor.p50,
                    server.p99 / floor.p99);
    ViewerResult total;
    double periodSum = 0;
    int periodCount = 0;
    for (const ViewerResult& v : viewers) {
        total.bytes += v.bytes;
        total.records += v.records;
        total.malformed += v.malformed;
        // Two different ticks are needed, or the division would be by zero. Tick 10 at 1.0 s and
        // tick 210 at 11.0 s give 10 / 200 = 0.05 s.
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
                floorRetries, retries.load(), failedViewers);
    return 0;
}
