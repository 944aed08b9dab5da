// Ticks per second of arenasrv outside real time, measured on loopback.
//
//   arenastep --server PATH --mode lockstep --connections K [--seconds S]
//     starts arenasrv --lockstep --start-after K; K connections each send, per
//     tick, one motor command, one encoder query and one "step".
//   arenastep --server PATH --mode max --connections K [--seconds S]
//     starts arenasrv --speed max; K connections register and stay idle, one
//     more asks "step 100" over and over.
//
// The server runs in a temporary directory (its export and console there);
// the tool prints one line: mode, connections, ticks, seconds, ticks per
// second. Pin it with taskset to pin the server as well. "--server-flag F"
// (repeatable) passes F on to arenasrv, for example --no-script.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "cmdline.h"
#include "net.h"

namespace {

struct Options {
    std::string server;
    std::string mode = "lockstep";
    int connections = 1;
    double seconds = 5;
    std::vector<std::string> serverFlags; // --server-flag: passed on to arenasrv
};

// A file that does not exist yet gives an empty text, which the port search in main treats like
// one with no port in it.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One robot connection with blocking request and reply.
class Robot {
  public:
    explicit Robot(uint16_t port) {
        net::ConnectError error;
        socket_ = net::connectTcp("127.0.0.1", port, error);
    }
    bool ok() const { return socket_.valid(); }
    // Returns an empty text on any failure. Callers that convert the reply with atoll then get 0.
    std::string request(const std::string& type, const std::string& value = "") {
        std::string bytes = type + "\n" + value + std::string(1, '\0');
        if (!net::sendAll(socket_.fd(), bytes.data(), bytes.size())) return "";
        char reply[256];
        ssize_t got = net::receiveSome(socket_.fd(), reply, sizeof reply);
        return got > 0 ? std::string(reply, static_cast<size_t>(got)) : "";
    }

  private:
    net::Socket socket_;
};

} // namespace

int main(int argc, char** argv) {
    Options options;
    std::vector<cmdline::FlagSpec> specs = {{"--server", true},
                                            {"--mode", true},
                                            {"--connections", true},
                                            {"--seconds", true},
                                            {"--server-flag", true}};
    std::vector<cmdline::Argument> arguments;
    std::string error;
    bool ok = cmdline::splitArguments("arenastep", argc, argv, specs, arguments, error);
    // Stops at the first argument that fails, so error keeps the message for that one.
    for (const cmdline::Argument& a : arguments) {
        long long count = 0;
        if (!ok) break;
        if (a.flag == "--server") options.server = a.value;
        if (a.flag == "--mode") options.mode = a.value;
        if (a.flag == "--server-flag") options.serverFlags.push_back(a.value);
        if (a.flag == "--connections" &&
            (ok = cmdline::parseInteger("arenastep", a.flag, a.value, 1, 100000,
                                        "a number of connections", count, error)))
            options.connections = static_cast<int>(count);
        if (a.flag == "--seconds")
            ok = cmdline::parsePositive("arenastep", a.flag, a.value, options.seconds, error);
    }
    // Checked only if parsing succeeded, so as not to replace an earlier message.
    if (ok && (options.server.empty() || (options.mode != "lockstep" && options.mode != "max"))) {
        error = "arenastep: --server PATH and --mode lockstep|max are needed";
        ok = false;
    }
    if (!ok) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    net::raiseOpenFilesLimit();
    const bool lockstep = options.mode == "lockstep";
    const int k = options.connections;

    // mkdtemp writes the chosen name over the X characters, so the pattern must be a writable
    // string and holds the directory's path afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "arenastep-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 1;
    const std::string dir = pattern;
    // The path is made absolute because the child changes directory before it runs the server.
    // Port 0 for both has the system choose free ports, which are read from the server's output
    // below.
    std::vector<std::string> args{std::filesystem::absolute(options.server).string(),
                                  "--robot-port", "0", "--viewer-port", "0"};
    if (lockstep) {
        args.insert(args.end(), {"--lockstep", "--start-after", std::to_string(k)});
    } else {
        args.insert(args.end(), {"--speed", "max"});
    }
    // Passed-on flags come last, after the ones chosen by the mode.
    args.insert(args.end(), options.serverFlags.begin(), options.serverFlags.end());
    // Becomes the server's standard input. The parent keeps the writing end open until the
    // measurement is over and then sends the stop word through it.
    int input[2];
    if (::pipe(input) != 0) return 1;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(input[0], 0);
        int out = ::open((dir + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        // The child leaves with _exit, so that it does not run the parent's exit handlers or write
        // out its copied output buffers.
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        // execv wants a null-terminated array of pointers. They point into args, which stays
        // unchanged until the call.
        std::vector<char*> argvOut;
        for (auto& arg : args)
            argvOut.push_back(arg.data());
        argvOut.push_back(nullptr);
        ::execv(argvOut[0], argvOut.data());
        ::_exit(127);
    }
    ::close(input[0]);
    unsigned robotPort = 0, viewerPort = 0;
    // Tries up to 2000 times with 5 ms pauses, about 10 seconds, for the server to name its ports.
    for (int i = 0; i < 2000 && robotPort == 0; ++i) {
        std::string out = readAll(dir + "/stdout");
        size_t at = out.find("robots on port ");
        // The line must be complete before it is read, or a port of 51234 could be taken as 51
        // from a half-written line.
        if (at != std::string::npos && out.find('\n', at) != std::string::npos)
            std::sscanf(out.c_str() + at, "robots on port %u, viewers on port %u", &robotPort,
                        &viewerPort);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (robotPort == 0) {
        std::fprintf(stderr, "arenastep: the server named no port\n");
        return 1;
    }

    std::vector<std::unique_ptr<Robot>> robots;
    for (int i = 0; i < k; ++i) {
        robots.push_back(std::make_unique<Robot>(static_cast<uint16_t>(robotPort)));
        // Waiting for the reply to "connect" means that each robot is registered before the next
        // one connects.
        if (!robots.back()->ok() || robots.back()->request("connect", "bench") != "1") {
            std::fprintf(stderr, "arenastep: connection %d failed\n", i);
            return 1;
        }
        // Spread out, so that no robot is eliminated.
        robots.back()->request("positionX", std::to_string(3 * i));
    }

    std::atomic<bool> done{false};
    std::atomic<long long> lastTick{0};
    std::vector<std::thread> threads;
    // The reply to "step" is read as the tick number reached. A failed request gives 0.
    auto measureFrom = [&](Robot& probe, const char* count) {
        return std::atoll(probe.request("step", count).c_str());
    };
    long long firstTick = 0;
    auto start = std::chrono::steady_clock::now();
    if (lockstep) {
        // Each thread uses its own connection, so requests and replies of different robots cannot
        // mix.
        for (int i = 0; i < k; ++i)
            threads.emplace_back([&, i] {
                Robot& robot = *robots[i];
                while (!done) {
                    robot.request("setLeftMotor", "60");
                    robot.request("encoder", "left");
                    long long tick = std::atoll(robot.request("step").c_str());
                    // One thread is enough to publish the progress, since in lockstep all
                    // connections pass through the same ticks.
                    if (i == 0) lastTick = tick;
                    // A failed request also gives 0 here and ends the thread, which would
                    // otherwise spin on a dead connection.
                    if (tick <= 0) break;
                }
            });
        // Warm up, then measure.
        while (lastTick < 20)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The tick is read just before the clock, so the first 20 ticks and the start-up are in
        // neither the tick count nor the time.
        firstTick = lastTick;
        start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(options.seconds));
        lastTick = lastTick.load();
    } else {
        Robot probe(static_cast<uint16_t>(robotPort));
        // The first batch is not timed and only supplies the starting tick.
        firstTick = measureFrom(probe, "100");
        start = std::chrono::steady_clock::now();
        long long tick = firstTick;
        // The time is checked between batches, so the last one may run past the limit. The rate
        // still holds, because elapsed is taken after that batch and counts its time too.
        while (std::chrono::steady_clock::now() - start <
               std::chrono::duration<double>(options.seconds))
            tick = measureFrom(probe, "100");
        lastTick = tick;
    }
    // Tick and time are read together before anything is shut down, since in lockstep the threads
    // go on stepping until done is set.
    long long endTick = lastTick;
    double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Set before the stop word, so that a thread released from its waiting step sees it and leaves
    // the loop.
    done = true;
    // The stop word answers every waiting step, so every thread ends.
    if (::write(input[1], "a\n", 2) != 2) ::kill(pid, SIGTERM);
    ::close(input[1]);
    for (std::thread& thread : threads)
        thread.join();
    // The server has to be gone before its directory is removed, as it may still write there until
    // it exits.
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    // Counts simulation ticks, not requests: from tick 20 to tick 50,020 in 5 seconds is 50,000
    // ticks, or 10,000 per second, however many connections took part.
    long long ticks = endTick - firstTick;
    std::printf("%s connections=%d ticks=%lld seconds=%.2f ticksPerSecond=%.0f\n",
                options.mode.c_str(), k, ticks, elapsed, ticks / elapsed);
    return 0;
}
