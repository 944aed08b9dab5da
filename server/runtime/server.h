#pragma once
// Server start-up, the console loop and shutdown.

#include <cstdint>
#include <memory>
#include <string>

#include "clock.h"

namespace arena {

struct ServerOptions {
    uint16_t robotPort = 1111;
    uint16_t viewerPort = 2222;
    std::string worldFile;                          // --world; empty: the empty plane
    std::string scriptFile = "outputSimulation.ms"; // --script
    bool writeScript = true;                        // false with --no-script
    bool verbose = false;                           // --verbose
    ClockSettings clock;                            // the manner and number of ticks
    std::string recordPath;                         // --record: the recording's file; empty: none
    std::string bindAddress;                        // --bind; empty: every local address
    int ioThreads = 0;                              // --io-threads; 0: the default
    // At the stop, how long the robot listener waits for a last client; an
    // in-process test that starts and stops many servers shortens it.
    int lastClientWaitMs = 1000;
};

// The I/O threads when --io-threads is not given: min(8, usable cores).
int defaultIoThreads();

// Reads the command line. Returns -1 to go on, otherwise the exit code
// (after --help, or a flag error written to standard error).
int parseServerArguments(int argc, char** argv, ServerOptions& options);

// One server: its listeners, I/O threads, simulation and export threads, and
// console. Stop signals are blocked in the constructing thread from
// construction to destruction. The destructor stops whatever still runs and
// joins every thread it started.
class Server {
  public:
    explicit Server(const ServerOptions& options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Reads the world, listens and starts the threads. False after a bad
    // world file's error line (exit code 1).
    bool start();
    // The bound ports (0 for a listener that failed).
    uint16_t robotPort() const;
    uint16_t viewerPort() const;
    // The console loop on `inputFd` until the stop word "a", SIGINT, SIGTERM,
    // the end of --ticks or stop(); then the whole shutdown. Returns the exit
    // code: 1 when a listener failed, else 0.
    int run(int inputFd);
    // Asks run() to end, from any thread.
    void stop();

  private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

// Runs a whole server on the console `inputFd`. Returns the exit code.
int runServer(const ServerOptions& options, int inputFd);

} // namespace arena
