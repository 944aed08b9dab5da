#include "robotconnection.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <thread>

#include "commands.h"
#include "console.h"
#include "framer.h"
#include "numbertext.h"
#include "platform.h"
#include "sectionguard.h"

namespace arena {

namespace {
constexpr int maxStepTicks = 1000000; // the most ticks one "step" waits for
} // namespace

int drawRobotId(ServerState& state) {
    SectionGuard csh(state.connectionLock);
    if (state.nextRobotId == INT_MAX) return -1;
    return state.nextRobotId++;
}

std::string serveRequest(ServerState& state, const std::string& text, int id,
                         const std::function<bool()>& giveUp, bool* gaveUp) {
    for (;;) {
        CommandContext context;
        {
            TableLock::Hold csh = state.tableLock.lockForCommand();
            std::string reply = executeRequest(state.world, text, id, &context);
            if (!context.mustWait) return reply;
        }
        if (state.stopRequested || (giveUp && giveUp())) {
            if (gaveUp) *gaveUp = true;
            return "";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

namespace {
// A robot's name on one console line: control characters become '?'.
std::string printableName(const std::string& name) {
    std::string out = name;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return out;
}

std::string tickPrefix(const ServerState& state, int id) {
    return "[tick " + std::to_string(state.ticksRun.load()) + "] robot " + std::to_string(id);
}

// The verbose console's line for what request `text` of robot `id` did, if
// anything worth a line: a registration or a finish.
void verboseRequestLine(const ServerState& state, const std::string& text, int id,
                        const std::string& peer) {
    size_t lineFeed = text.find('\n');
    std::string type = text.substr(0, lineFeed);
    if (type == "connect") {
        std::string name = lineFeed == std::string::npos ? "" : text.substr(lineFeed + 1);
        consoleLine(tickPrefix(state, id) + " registered as \"" + printableName(name) + "\" from " +
                    peer);
    } else if (type == "finish") {
        consoleLine(tickPrefix(state, id) + " finished");
    }
}
} // namespace

void robotConnection(ServerState& state, net::Socket socket, std::string peer, int id) {
    // In lockstep the ticks wait for the connections, so they are not held back.
    if (state.clock.settings().mode != ClockSettings::Mode::lockstep) lowerConnectionPriority();
    consoleLine("Někdo se připojil z adresy: " + peer);

    int fd = socket.fd();
    auto giveUp = [fd] { return net::peerHasClosed(fd); };

    RequestFramer framer;
    char buffer[maxRequestSize];
    bool serving = true;
    bool replyEnds = false; // "replyEnd 1": every reply ends with a NUL
    while (serving) {
        // In lockstep the next request most often follows at once.
        state.clock.spinner().spinUntil([fd] { return net::readableNow(fd); });
        ssize_t received = net::receiveSome(fd, buffer, sizeof buffer);
        if (received <= 0) {
            if (received < 0) errorLine("Nelze přijmout data");
            break;
        }
        framer.append(buffer, static_cast<size_t>(received));
        std::string text;
        for (;;) {
            RequestFramer::Next next = framer.next(text);
            if (next == RequestFramer::Next::incomplete) break;
            if (next == RequestFramer::Next::tooLong) {
                errorLine("Požadavek je delší než 4095 bajtů");
                serving = false;
                break;
            }
            if (text == "finish\n") {
                if (state.verbose) verboseRequestLine(state, text, id, peer);
                serving = false;
                break;
            }
            size_t lineFeed = text.find('\n');
            std::string word = text.substr(0, lineFeed);
            bool gaveUp = false;
            bool stepped = false, stopped = false;
            std::string odpoved;
            if (word == "step") {
                // Waits for ticks outside every lock of the world.
                int count = stringToInt(lineFeed == std::string::npos ? std::string()
                                                                      : text.substr(lineFeed + 1));
                count = std::clamp(count, 1, maxStepTicks);
                state.clock.stepArrived();
                Clock::Step step = state.clock.step(id, count, giveUp);
                stepped = true;
                gaveUp = step.gaveUp;
                stopped = step.stopped;
                odpoved = std::to_string(step.ticks);
            } else if (word == "replyEnd") {
                // Only the exact argument "1" turns it on; anything else, off.
                replyEnds = text == "replyEnd\n1";
                odpoved = "1";
            } else if (word == "rs232get") {
                state.clock.enterSerialWait(id);
                odpoved = serveRequest(state, text, id, giveUp, &gaveUp);
                state.clock.leaveSerialWait(id);
            } else {
                odpoved = serveRequest(state, text, id, giveUp, &gaveUp);
                if (state.verbose) verboseRequestLine(state, text, id, peer);
            }
            if (replyEnds) odpoved.push_back('\0');
            bool sent = !gaveUp && net::sendAll(fd, odpoved.data(), odpoved.size());
            if (stepped) state.clock.stepAnswered();
            if (gaveUp || stopped) {
                serving = false;
                break;
            }
            if (!sent) {
                errorLine("Problém s odesláním dat");
                serving = false;
                break;
            }
        }
    }
    state.clock.leave(id);
    serveRequest(state, "finish\n", id);
    if (state.verbose) consoleLine(tickPrefix(state, id) + " connection ended");
}

} // namespace arena
