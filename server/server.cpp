#include "server.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "protocol.h"
#include "scriptexport.h"
#include "sectionguard.h"
#include "simulation.h"
#include "viewerfeed.h"

void consoleLine(ServerState& state, const std::string& text) {
    SectionGuard csh(state.consoleLock);
    std::cout << text << '\n' << std::flush;
}

void errorLine(const std::string& text) {
    // One insertion, so the lines of several threads never interleave.
    std::cerr << (text + '\n') << std::flush;
}

void lowerConnectionPriority() {
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
}

namespace {

const char* const usage =
    "Usage: arenasrv [--robot-port N] [--viewer-port N] [--world FILE] [--script FILE]\n"
    "                [--no-script] [--verbose]\n"
    "Simulation server for two-wheeled robots.\n"
    "  --robot-port N   TCP port for robot clients (default 1111)\n"
    "  --viewer-port N  TCP port for viewers (default 2222)\n"
    "  --world FILE     run in the world of a JSON world file (docs/world.md)\n"
    "  --script FILE    write the animation script to FILE (default outputSimulation.ms)\n"
    "  --no-script      write no animation script\n"
    "  --verbose        a console line per registration, elimination, finish and ended\n"
    "                   connection, with the tick number\n"
    "  --help           show this text\n"
    "Type a (as a word on the console), or send SIGINT or SIGTERM, to stop.\n";

bool parsePort(const char* text, uint16_t& port) {
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 0 || value > 65535) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

// Starts the thread that serves one accepted connection; throws std::system_error
// when no thread can be started.
using ConnectionStarter = void (*)(ServerState&, net::Socket, sockaddr_in);

void startRobotConnection(ServerState& state, net::Socket socket, sockaddr_in peer) {
    // Ids follow the order of accepts, whatever order the threads then run in.
    int id = drawRobotId(state);
    if (id < 0) {
        errorLine("Problém s přijetím spojeni");
        return;
    }
    std::thread(robotConnection, std::ref(state), std::move(socket), peer, id).detach();
}

void startViewerConnection(ServerState& state, net::Socket socket, sockaddr_in peer) {
    std::thread(viewerConnection, std::ref(state), std::move(socket), peer).detach();
}

// The next accepted connection, or -1. `reserve` is a descriptor held back:
// when descriptors run out, a connection that arrives is refused (taken off
// the queue in the reserve's slot and closed, with an error line) rather than
// left hanging; the reserve is opened again on every pass.
int acceptNext(ServerState& state, int listener, sockaddr_in& peer, int& reserve) {
    for (;;) {
        if (reserve < 0) reserve = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        socklen_t length = sizeof peer;
        int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        if (fd >= 0) return fd;
        int error = errno;
        if (error == EINTR || error == ECONNABORTED) continue;
        if (error != EMFILE && error != ENFILE) {
            errorLine("Problém s přijetím spojeni");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return -1;
        }
        // A full table fails every accept at once, whether or not anyone is
        // waiting: refuse only a connection that has arrived.
        pollfd watch{listener, POLLIN, 0};
        if (::poll(&watch, 1, 100) <= 0) {
            if (state.stopRequested) return -1;
            continue;
        }
        length = sizeof peer;
        fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        if (fd >= 0) return fd;
        if (errno != EMFILE && errno != ENFILE) continue;
        errorLine("Problém s přijetím spojeni");
        if (reserve >= 0) ::close(reserve);
        reserve = -1;
        int waiting = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (waiting >= 0)
            ::close(waiting);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return -1;
    }
}

// Tells the main routine when the robot listener has ended.
struct ListenerEnd {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
};

// What the threads of the server share. Connection threads are never joined
// and may outlive runServer until the process ends, so it is never destroyed;
// this pointer keeps it reachable once every thread that used it has ended,
// so that leak checkers do not report it as lost.
struct SharedByThreads {
    ServerState state;
    ListenerEnd robotListenerEnd;
};
SharedByThreads* sharedByThreads = nullptr;

void acceptLoop(ServerState& state, uint16_t port, ConnectionStarter start, ListenerEnd* end) {
    net::Socket listener = createListeningSocket(port);
    int reserve = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    while (listener.valid() && !state.stopRequested) {
        consoleLine(state, "Cekam na nove spojeni...");
        sockaddr_in peer{};
        int fd = acceptNext(state, listener.fd(), peer, reserve);
        if (fd < 0) continue;
        net::Socket connection(fd);
        try {
            start(state, std::move(connection), peer);
        } catch (const std::system_error&) {
            // The socket went with the thread's arguments and is closed already.
            errorLine("Nelze spustit vlákno pro spojení; spojení je uzavřeno");
        }
    }
    if (listener.valid()) consoleLine(state, "Končím");
    if (reserve >= 0) ::close(reserve);
    listener.close();
    if (end) {
        std::lock_guard<std::mutex> hold(end->lock);
        end->done = true;
        end->ended.notify_all();
    }
}

// Reads whitespace-delimited words from the console, waking for stop signals.
class ConsoleWords {
  public:
    ConsoleWords(int inputFd, int signalFd) : input_(inputFd), signal_(signalFd) {}

    enum class Got { word, end, signal };
    Got next(std::string& word) {
        word.clear();
        for (;;) {
            while (at_ < buffer_.size()) {
                char c = buffer_[at_];
                if (std::isspace(static_cast<unsigned char>(c))) {
                    ++at_;
                    if (!word.empty()) return Got::word;
                } else {
                    word.push_back(c);
                    ++at_;
                }
            }
            buffer_.clear();
            at_ = 0;
            if (ended_) return word.empty() ? Got::end : Got::word;
            pollfd watch[2] = {{input_, POLLIN, 0}, {signal_, POLLIN, 0}};
            if (::poll(watch, 2, -1) < 0) {
                if (errno == EINTR) continue;
                ended_ = true;
                continue;
            }
            if (watch[1].revents & POLLIN) return Got::signal;
            if (watch[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
                char chunk[512];
                ssize_t count = ::read(input_, chunk, sizeof chunk);
                if (count < 0 && errno == EINTR) continue;
                if (count <= 0)
                    ended_ = true;
                else
                    buffer_.append(chunk, static_cast<size_t>(count));
            }
        }
    }

  private:
    int input_;
    int signal_;
    std::string buffer_;
    size_t at_ = 0;
    bool ended_ = false;
};

} // namespace

int parseServerArguments(int argc, char** argv, ServerOptions& options) {
    for (int i = 1; i < argc; ++i) {
        std::string flag = argv[i];
        if (flag == "--help" || flag == "-h") {
            std::cout << usage;
            return 0;
        }
        if (flag == "--no-script") {
            options.writeScript = false;
            continue;
        }
        if (flag == "--verbose") {
            options.verbose = true;
            continue;
        }
        std::string* text = flag == "--world"    ? &options.worldFile
                            : flag == "--script" ? &options.scriptFile
                                                 : nullptr;
        if (text && i + 1 < argc && argv[i + 1][0] != '\0') {
            *text = argv[++i];
            continue;
        }
        uint16_t* port = flag == "--robot-port"    ? &options.robotPort
                         : flag == "--viewer-port" ? &options.viewerPort
                                                   : nullptr;
        if (port && i + 1 < argc && parsePort(argv[i + 1], *port)) {
            ++i;
            continue;
        }
        std::cerr << "arenasrv: bad argument '" << flag << "'\n" << usage;
        return 2;
    }
    return -1;
}

net::Socket createListeningSocket(uint16_t port) {
    net::ListenError error;
    net::Socket listener = net::listenTcp(port, 10, error);
    switch (error) {
    case net::ListenError::create:
        errorLine("Nelze vytvořit soket");
        break;
    case net::ListenError::bind:
        errorLine("Problém s pojmenováním soketu.");
        break;
    case net::ListenError::listen:
        errorLine("Problém s vytvořením fronty");
        break;
    case net::ListenError::none:
        break;
    }
    return listener;
}

int runServer(const ServerOptions& options, int inputFd) {
    // A world is read before anything listens: a bad file ends the server
    // with its one error line, never a run in some other world.
    std::shared_ptr<world::Sensing> sensing;
    if (!options.worldFile.empty()) {
        world::World loaded;
        std::string error;
        if (!world::loadWorld(options.worldFile, loaded, error)) {
            errorLine("arenasrv: " + error);
            return 1;
        }
        sensing = std::make_shared<world::Sensing>(std::move(loaded));
    }

    net::raiseOpenFilesLimit();

    // Stop signals are taken as console events: blocked in every thread
    // (the threads started below inherit the mask) and read from a descriptor.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    int signalFd = ::signalfd(-1, &stopSignals, SFD_CLOEXEC);

    sharedByThreads = new SharedByThreads;
    ServerState& state = sharedByThreads->state;
    ListenerEnd* robotListenerEnd = &sharedByThreads->robotListenerEnd;
    state.world = std::move(sensing);
    state.verbose = options.verbose;

    std::thread simulation(simulationLoop, std::ref(state));
    std::thread exporter;
    if (options.writeScript)
        exporter = std::thread(exportThread, std::ref(state), options.scriptFile.c_str());
    std::thread(acceptLoop, std::ref(state), options.robotPort, &startRobotConnection,
                robotListenerEnd)
        .detach();
    std::thread(acceptLoop, std::ref(state), options.viewerPort, &startViewerConnection, nullptr)
        .detach();

    const std::string klicKonec = "a";
    std::string textKonec;
    ConsoleWords console(inputFd, signalFd);
    bool reading = true;
    while (textKonec != klicKonec) {
        if (reading) {
            SectionGuard csh(state.consoleLock);
            std::cout << "Stiskem klaves '" << klicKonec
                      << "' se pocka na pripojeni posledniho clienta a potom se vypene "
                         "server...\n"
                      << '\n'
                      << std::flush;
        }
        ConsoleWords::Got got = console.next(textKonec);
        if (got == ConsoleWords::Got::signal) break;
        if (got == ConsoleWords::Got::end) {
            // No more console: keep serving until a stop signal.
            reading = false;
            pollfd watch{signalFd, POLLIN, 0};
            while (::poll(&watch, 1, -1) < 0 && errno == EINTR) {
            }
            break;
        }
    }

    state.stopRequested = true;
    simulation.join();
    if (exporter.joinable()) exporter.join();
    {
        std::unique_lock<std::mutex> hold(robotListenerEnd->lock);
        robotListenerEnd->ended.wait_for(hold, std::chrono::milliseconds(1000),
                                         [&] { return robotListenerEnd->done; });
    }
    std::cout << std::flush;
    return 0;
}
