// arenawebload: measures what browsers watching through arenaweb cost a
// running arenasrv. It places N robots in rows 3 units apart (one of them
// driving at full power, far away), then measures two phases of equal length
// side by side in one run: first with no browser, then with M WebSocket
// clients on arenaweb's page port. For each phase: the server's simulation
// period (from the driving robot's encoder, which gains 750 counts a tick at
// full speed), the CPU share of the server and of arenaweb (from /proc), and
// for the clients the snapshots and bytes each received and whether every
// snapshot held all N robots.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility> // before Boost.Asio 1.74, whose awaitable.hpp needs std::exchange
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "cmdline.h"
#include "net.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

const char* const usage =
    "Usage: arenawebload --robot-port P --http-port H --server-pid S --web-pid W\n"
    "                    [--robots N] [--clients M] [--seconds T]\n"
    "Places N robots (default 1000) on arenasrv at 127.0.0.1:P, then measures T seconds\n"
    "(default 30) without browsers and T seconds with M WebSocket clients (default 100)\n"
    "on arenaweb at 127.0.0.1:H.\n";

struct Options {
    uint16_t robotPort = 0;
    uint16_t httpPort = 0;
    long long serverPid = 0;
    long long webPid = 0;
    long long robots = 1000;
    long long clients = 100;
    long long seconds = 30;
};

// CPU seconds (user + system) a process has used, from /proc/<pid>/stat.
double cpuSeconds(long long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double user = 0, system = 0;
    // Fields after the name: state is field 3; utime and stime are 14 and 15.
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number == 14) user = std::atof(field.c_str());
        if (number == 15) system = std::atof(field.c_str());
    }
    return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::string request(const std::string& command, const std::string& argument) {
    std::string bytes = command + '\n' + argument;
    bytes += '\0';
    return bytes;
}

bool exchange(int fd, const std::string& command, const std::string& argument, std::string& reply) {
    std::string bytes = request(command, argument);
    if (!arena::net::sendAll(fd, bytes.data(), bytes.size())) return false;
    char buffer[256];
    ssize_t got = arena::net::receiveSome(fd, buffer, sizeof buffer);
    if (got <= 0) return false;
    reply.assign(buffer, static_cast<size_t>(got));
    return true;
}

// What one WebSocket client saw during its phase.
struct ClientCount {
    std::atomic<long long> snapshots{0};
    std::atomic<long long> partial{0};
    std::atomic<long long> bytes{0};
    std::atomic<long long> skipped{0};       // sequence numbers it never got
    std::atomic<long long> firstPartial{-1}; // robots of the first snapshot without all
    long long lastSeq = -1;
};

class Client : public std::enable_shared_from_this<Client> {
  public:
    Client(asio::io_context& io, uint16_t port, long long robots, ClientCount& count)
        : ws_(io), port_(port), robots_(robots), count_(count) {}

    void start() {
        ws_.next_layer().async_connect({asio::ip::make_address("127.0.0.1"), port_},
                                       [self = shared_from_this()](beast::error_code ec) {
                                           if (ec) return;
                                           self->ws_.async_handshake("127.0.0.1", "/stream",
                                                                     [self](beast::error_code ec) {
                                                                         if (!ec) self->read();
                                                                     });
                                       });
    }
    void close() {
        beast::error_code ec;
        ws_.next_layer().close(ec);
    }

  private:
    void read() {
        ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, size_t size) {
            if (ec) return;
            self->count(size);
            self->buffer_.clear();
            self->read();
        });
    }

    void count(size_t size) {
        std::string_view text(static_cast<const char*>(buffer_.cdata().data()), size);
        if (text.rfind("{\"type\":\"snapshot\"", 0) != 0) return;
        long long seq = std::atoll(text.data() + text.find("\"seq\":") + 6);
        // Robots: one "[" each after the opening one of the list.
        long long robots = static_cast<long long>(std::count(text.begin(), text.end(), '[')) - 1;
        count_.snapshots++;
        count_.bytes += static_cast<long long>(size);
        if (robots != robots_) {
            if (count_.partial++ == 0) count_.firstPartial = robots;
        }
        if (count_.lastSeq >= 0 && seq > count_.lastSeq + 1)
            count_.skipped += seq - count_.lastSeq - 1;
        count_.lastSeq = seq;
    }

    websocket::stream<tcp::socket> ws_;
    beast::flat_buffer buffer_;
    uint16_t port_;
    long long robots_;
    ClientCount& count_;
};

struct Phase {
    double wall = 0;
    double ticks = 0;
    double serverCpu = 0;
    double webCpu = 0;
};

long long leftEncoder(int fd) {
    std::string reply;
    if (!exchange(fd, "encoder", "left", reply)) return -1;
    return std::atoll(reply.c_str());
}

Phase measure(const Options& options, int steadyFd) {
    Phase phase;
    double server0 = cpuSeconds(options.serverPid), web0 = cpuSeconds(options.webPid);
    long long encoder0 = leftEncoder(steadyFd);
    auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(options.seconds));
    long long encoder1 = leftEncoder(steadyFd);
    phase.wall = std::chrono::duration<double>(Clock::now() - start).count();
    phase.serverCpu = cpuSeconds(options.serverPid) - server0;
    phase.webCpu = cpuSeconds(options.webPid) - web0;
    phase.ticks = static_cast<double>(encoder1 - encoder0) / 750.0;
    return phase;
}

void report(const char* name, const Phase& phase) {
    std::printf("%-16s period %6.2f ms   arenasrv CPU %5.1f %%   arenaweb CPU %5.1f %%\n", name,
                phase.ticks > 0 ? 1000 * phase.wall / phase.ticks : 0.0,
                100 * phase.serverCpu / phase.wall, 100 * phase.webCpu / phase.wall);
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<arena::cmdline::FlagSpec> flags = {
        {"--robot-port", true}, {"--http-port", true}, {"--server-pid", true}, {"--web-pid", true},
        {"--robots", true},     {"--clients", true},   {"--seconds", true},    {"--help", false}};
    std::vector<arena::cmdline::Argument> arguments;
    std::string error;
    Options options;
    bool ok = arena::cmdline::splitArguments("arenawebload", argc, argv, flags, arguments, error);
    for (size_t i = 0; ok && i < arguments.size(); ++i) {
        const auto& [flag, value] = arguments[i];
        if (flag == "--help") {
            std::fputs(usage, stdout);
            return 0;
        }
        auto integer = [&](long long min, long long max, long long& out) {
            return arena::cmdline::parseInteger("arenawebload", flag, value, min, max, "a number",
                                                out, error);
        };
        if (flag == "--robot-port")
            ok = arena::cmdline::parsePort("arenawebload", flag, value, false, options.robotPort,
                                           error);
        else if (flag == "--http-port")
            ok = arena::cmdline::parsePort("arenawebload", flag, value, false, options.httpPort,
                                           error);
        else if (flag == "--server-pid")
            ok = integer(1, 1 << 30, options.serverPid);
        else if (flag == "--web-pid")
            ok = integer(1, 1 << 30, options.webPid);
        else if (flag == "--robots")
            ok = integer(1, 5000, options.robots);
        else if (flag == "--clients")
            ok = integer(1, 1000, options.clients);
        else if (flag == "--seconds")
            ok = integer(1, 600, options.seconds);
        else {
            error = "arenawebload: unexpected argument '" + value + "'";
            ok = false;
        }
    }
    if (ok && (!options.robotPort || !options.httpPort || !options.serverPid || !options.webPid)) {
        error = "arenawebload: --robot-port, --http-port, --server-pid and --web-pid are needed";
        ok = false;
    }
    if (!ok) {
        std::fprintf(stderr, "%s\n%s", error.c_str(), usage);
        return 2;
    }
    arena::net::raiseOpenFilesLimit();

    // Robots in rows 3 units apart, standing, at positions of six digits as
    // moving robots have; the last one, far away, drives at full power and
    // shows the period. (They do not all drive: the two motors are two
    // requests, and a tick between them leaves a robot's wheels on speeds
    // that differ in their last bits, an arc so wide that float rounding
    // makes the robot jump about and hit its neighbours.)
    std::vector<arena::net::Socket> robots;
    std::string reply;
    for (long long i = 0; i < options.robots; ++i) {
        arena::net::ConnectError connectError;
        arena::net::Socket socket =
            arena::net::connectTcp("127.0.0.1", options.robotPort, connectError);
        if (!socket.valid()) {
            std::fprintf(stderr, "arenawebload: robot %lld cannot connect\n", i);
            return 1;
        }
        int fd = socket.fd();
        bool steady = i == options.robots - 1;
        char x[32], y[32];
        std::snprintf(x, sizeof x, "%.4f", steady ? -10000.0 : 10.1234 + 3.0 * (i % 40));
        std::snprintf(y, sizeof y, "%.4f", steady ? 0.0 : 10.4321 + 3.0 * (i / 40));
        // Away from the origin, where every robot starts: if a tick came
        // before the robot left it, it registers and is placed again.
        bool alive = false;
        for (int attempt = 0; attempt < 20 && !alive; ++attempt) {
            if (!exchange(fd, "connect", "load" + std::to_string(i), reply) ||
                !exchange(fd, "positionX", x, reply) || !exchange(fd, "positionY", y, reply) ||
                !exchange(fd, "rotation", steady ? "3.14159" : "0.5", reply) ||
                !exchange(fd, "amIAlive", "", reply))
                break;
            alive = reply == "1";
        }
        if (!alive || (steady && (!exchange(fd, "setLeftMotor", "127", reply) ||
                                  !exchange(fd, "setRightMotor", "127", reply)))) {
            std::fprintf(stderr, "arenawebload: robot %lld cannot start\n", i);
            return 1;
        }
        robots.push_back(std::move(socket));
    }
    // Full speed: about 100 ticks after the start; then every robot must be alive.
    std::this_thread::sleep_for(std::chrono::seconds(6));
    for (long long i = 0; i < options.robots; ++i) {
        if (!exchange(robots[static_cast<size_t>(i)].fd(), "amIAlive", "", reply) || reply != "1") {
            std::fprintf(stderr, "arenawebload: robot %lld was eliminated\n", i);
            return 1;
        }
    }
    int steady = robots.back().fd();

    Phase without = measure(options, steady);

    asio::io_context io;
    std::vector<ClientCount> counts(static_cast<size_t>(options.clients));
    std::vector<std::shared_ptr<Client>> clients;
    for (auto& count : counts) {
        clients.push_back(std::make_shared<Client>(io, options.httpPort, options.robots, count));
        clients.back()->start();
    }
    auto work = asio::make_work_guard(io);
    std::thread ioThread([&io] { io.run(); });
    // Let every client connect and see its first snapshot before measuring.
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline &&
           std::any_of(counts.begin(), counts.end(), [](auto& c) { return c.snapshots == 0; }))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (auto& count : counts) {
        count.snapshots = 0;
        count.partial = 0;
        count.bytes = 0;
        count.skipped = 0;
    }
    Phase with = measure(options, steady);
    long long least = -1, most = 0, partial = 0, bytes = 0, skipped = 0, firstPartial = -1;
    for (auto& count : counts) {
        long long n = count.snapshots;
        least = least < 0 ? n : std::min(least, n);
        most = std::max(most, n);
        partial += count.partial;
        bytes += count.bytes;
        skipped += count.skipped;
        if (count.firstPartial >= 0 && firstPartial < 0) firstPartial = count.firstPartial;
    }
    asio::post(io, [&] {
        for (auto& client : clients)
            client->close();
        work.reset();
    });
    ioThread.join();

    std::printf("%lld robots, %lld s a phase, %u cores\n", options.robots, options.seconds,
                std::thread::hardware_concurrency());
    report("no browser", without);
    report((std::to_string(options.clients) + " clients").c_str(), with);
    std::printf("clients: %lld; snapshots per client %lld to %lld (%.1f to %.1f a second); "
                "snapshots without all %lld robots: %lld; skipped: %lld; %.1f MB/s in all\n",
                options.clients, least, most, least / with.wall, most / with.wall, options.robots,
                partial, skipped, bytes / with.wall / 1e6);
    if (partial > 0) std::printf("the first snapshot without all robots held %lld\n", firstPartial);
    return partial == 0 ? 0 : 1;
}
