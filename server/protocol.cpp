/*
 * Carries a robot's requests from its socket to the robot table and sends the replies back. The
 * connection loop feeds received bytes to the framer, which cuts them at NUL characters; a cut
 * request is split into command and argument and dispatched by name. Commands touch the table
 * under robotsLock, and changes move its version so that text built from it is renewed. "rs232get"
 * does its own locking because it may wait long. However the loop ends, a final "finish" takes the
 * robot out of play.
 */
#include "protocol.h"

#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <thread>
#include <type_traits>

#include "numbertext.h"
#include "sectionguard.h"

namespace {

constexpr double pi = 3.141592653589793;

// Bearing of robot k seen from robot o, in degrees: 0 straight ahead, positive
// towards growing rotation, within -180..180.
float bearing(const robotProperties& o, const robotProperties& k) {
    double dx = static_cast<double>(k.positionX) - o.positionX;
    double dy = static_cast<double>(k.positionY) - o.positionY;
    // Two robots at one place have no direction between them; phi is then fixed at -pi/2, so an
    // observer with rotation 0 gets -90.
    double phi = (dx == 0 && dy == 0) ? -pi / 2 : std::atan2(dy, dx);
    // Example: o at (0, 0) with rotation pi/2 and k at (-1, -1) give phi = -3pi/4 and beta =
    // -5pi/4, which remainder turns into 3pi/4, so the answer is 135.
    double beta = phi - o.rotation;
    // remainder keeps a huge rotation from looping whole turn by whole turn.
    if (beta > pi || beta < -pi) beta = std::remainder(beta, 2 * pi);
    return narrowToFloat(beta * 180 / pi);
}

// The oldest serial character, waiting for one outside the lock.
std::string rs232get(ServerState& state, int id, CommandContext* context) {
    for (;;) {
        {
            // The lock is taken afresh in each round and the record looked up again, since the
            // table may have grown and moved its records during the sleep.
            SectionGuard csh(state.robotsLock);
            std::string& queue = state.robots[id].rs232Queue;
            if (!queue.empty()) {
                char znakRS232 = queue.front();
                queue.erase(0, 1);
                state.robots.touch();
                return std::string(1, znakRS232);
            }
        }
        // Reached only with an empty queue, so a character already there is delivered even while
        // the server stops. gaveUp tells the caller that the empty string is no reply.
        if (state.stopRequested || (context && context->giveUp && context->giveUp())) {
            if (context) context->gaveUp = true;
            return "";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

std::string executeCommand(ServerState& state, int id, const std::string& type,
                           const std::string& value, CommandContext* context) {
    // Must come before the lock below: waiting with robotsLock held would block the other robots'
    // commands.
    if (type == "rs232get") return rs232get(state, id, context);

    // Lets a waiting tick take the lock first. This is courtesy only; exclusion rests on the lock,
    // so a relaxed read is enough.
    while (state.tickWaiting.load(std::memory_order_relaxed))
        std::this_thread::yield();
    SectionGuard csh(state.robotsLock);
    RobotTable& robots = state.robots;
    auto own = [&]() -> robotProperties& { return robots[id]; };
    // A command that changes a record moves the table's version; storing the
    // value a field already holds does not, so that viewers keep sharing one
    // snapshot while robots repeat their settings (keydrive sends its powers
    // every 25 ms).
    auto store = [&](auto& field, auto newValue) {
        // Converted to the field's own type first, so that equal sizes and representations are
        // compared. The comparison is bytewise: 0.0 and -0.0 count as different.
        std::remove_reference_t<decltype(field)> stored = newValue;
        if (std::memcmp(&stored, &field, sizeof stored) != 0) {
            field = stored;
            robots.touch();
        }
        return std::string("1");
    };
    auto changed = [&](const char* reply) {
        robots.touch();
        return std::string(reply);
    };

    if (type == "setLeftMotor") {
        return store(own().leftMotorPower, stringToInt(value));
    }
    if (type == "setRightMotor") {
        return store(own().rightMotorPower, stringToInt(value));
    }
    if (type == "stopLeftMotor") {
        return store(own().leftMotorPower, 0);
    }
    if (type == "stopRightMotor") {
        return store(own().rightMotorPower, 0);
    }
    if (type == "getSensorValue") {
        int index = stringToInt(value);
        const robotProperties& robot = own();
        // Checked after own(), so even a bad index leaves a record behind.
        if (index < 0 || index > 7) return "-1";
        return intToString(robot.sensors[index]);
    }
    if (type == "isStartButtonPressed") return own().startButton ? "1" : "0";
    if (type == "setLeftServo") {
        return store(own().leftServo, stringToInt(value));
    }
    if (type == "setRightServo") {
        return store(own().rightServo, stringToInt(value));
    }
    if (type == "led") {
        robotProperties& robot = own();
        // The reply is the new state of the light, not the usual "1": argument 5 stores true and
        // answers "1", argument 0 answers "0".
        store(robot.led, stringToInt(value) != 0);
        return robot.led ? "1" : "0";
    }
    if (type == "encoder") {
        const robotProperties& robot = own();
        if (value == "left") return intToString(truncToInt(robot.leftEncoder));
        if (value == "right") return intToString(truncToInt(robot.rightEncoder));
        return "0";
    }
    if (type == "finish") {
        return store(own().alive, false);
    }
    if (type == "connect") {
        robotProperties& robot = robots[id];
        // Replaces the whole record: motor powers, encoders and unread serial characters go, and
        // measured becomes false, so distances stay empty until the next tick.
        robot = registrationRecord(value);
        if (state.world) {
            world::Pose start = state.world->world().startFor(id, value);
            robot.positionX = start.x;
            robot.positionY = start.y;
            robot.rotation = start.heading;
        }
        return changed("1");
    }
    if (type == "distanceFromRobot") {
        int k = stringToInt(value);
        own(); // the lookup makes a fresh record, as for every command
        // Distances date from the last tick, so a "positionX" sent since does not alter them. A
        // robot registered since then gets "-1" for every k, its own id included.
        DistanceRow distances = robots.distancesOf(id);
        if (k < 0 || static_cast<size_t>(k) >= distances.size()) return "-1";
        return floatToString(distances[static_cast<size_t>(k)]);
    }
    if (type == "numberOfRobots") {
        own(); // the lookup makes a fresh record, as for every command
        size_t count = robots.distancesOf(id).size();
        return intToString(static_cast<int>(std::min<size_t>(count, INT_MAX)));
    }
    if (type == "getMyId") return intToString(id);
    if (type == "angleFromRobot") {
        int k = stringToInt(value);
        if (k == id) return "0";
        // size() counts records, not the highest id: with only ids 0 and 5 present, k = 5 answers
        // "-1".
        if (k < 0 || static_cast<size_t>(k) >= robots.size()) return "-1";
        robots[k]; // a hole below the size becomes a fresh record, as any lookup does
        // The order matters: robots[k] and own() may both grow the table and move its records, so
        // k's record is fetched last, by find, which creates nothing.
        const robotProperties& self = own();
        return floatToString(bearing(self, *robots.find(k)));
    }
    if (type == "amIAlive") return own().alive ? "1" : "0";
    if (type == "Rcolor") {
        return store(own().colorR, stringToInt(value));
    }
    if (type == "Gcolor") {
        return store(own().colorG, stringToInt(value));
    }
    if (type == "Bcolor") {
        return store(own().colorB, stringToInt(value));
    }
    if (type == "positionX") {
        return store(own().positionX, narrowToFloat(stringToDouble(value)));
    }
    if (type == "positionY") {
        return store(own().positionY, narrowToFloat(stringToDouble(value)));
    }
    if (type == "rotation") {
        return store(own().rotation, narrowToFloat(stringToDouble(value)));
    }
    // Unknown commands are answered like a successful setting, but touch no record.
    return "1";
}

std::string executeRequest(ServerState& state, const std::string& text, int id,
                           CommandContext* context) {
    size_t lineFeed = text.find('\n');
    if (lineFeed == std::string::npos) return executeCommand(state, id, text, "", context);
    // Only the first line feed separates, so the argument may contain more: "connect", "A", "B" on
    // three lines registers the name "A", line feed, "B".
    return executeCommand(state, id, text.substr(0, lineFeed), text.substr(lineFeed + 1), context);
}

RequestFramer::Next RequestFramer::next(std::string& request) {
    size_t end = pending_.find('\0', consumed_);
    size_t length = (end == std::string::npos ? pending_.size() : end) - consumed_;
    // Tested before completeness, so a stream that never sends a NUL cannot grow without bound.
    // Nothing is consumed here; a further call gives tooLong again.
    if (length >= maxRequestSize) return Next::tooLong;
    if (end == std::string::npos) {
        // Keep only the unfinished request.
        pending_.erase(0, consumed_);
        consumed_ = 0;
        return Next::incomplete;
    }
    request.assign(pending_, consumed_, length);
    // Only the offset moves, and the buffer is trimmed once no full request is left. With a, NUL,
    // b, NUL, c pending, consumed_ goes to 2, then 4, then the buffer shrinks to "c".
    consumed_ = end + 1;
    return Next::request;
}

int drawRobotId(ServerState& state) {
    SectionGuard csh(state.connectionLock);
    // Stops before the increment could overflow; INT_MAX itself is not given out.
    if (state.nextRobotId == INT_MAX) return -1;
    return state.nextRobotId++;
}

namespace {
// A robot's name on one console line: control characters become '?'.
std::string printableName(const std::string& name) {
    std::string out = name;
    // A line feed in a name would otherwise split the console line. The cast keeps bytes from 0x80
    // up, as in UTF-8 names, from looking negative and being replaced.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return out;
}

// The verbose console's line for what request `text` of robot `id` did, if
// anything worth a line: a registration or a finish.
void verboseRequestLine(ServerState& state, const std::string& text, int id,
                        const std::string& peer) {
    size_t lineFeed = text.find('\n');
    std::string type = text.substr(0, lineFeed);
    const std::string prefix =
        "[tick " + std::to_string(state.tickNumber.load()) + "] robot " + std::to_string(id);
    if (type == "connect") {
        std::string name = lineFeed == std::string::npos ? "" : text.substr(lineFeed + 1);
        consoleLine(state, prefix + " registered as \"" + printableName(name) + "\" from " + peer);
    } else if (type == "finish") {
        consoleLine(state, prefix + " finished");
    }
}
} // namespace

void robotConnection(ServerState& state, net::Socket socket, sockaddr_in clientInfo, int id) {
    lowerConnectionPriority();
    const std::string peer = net::dottedAddress(clientInfo);
    consoleLine(state, "Někdo se připojil z adresy: " + peer);

    CommandContext context;
    int fd = socket.fd();
    // The descriptor is copied, which holds because `socket` lives until this function returns,
    // longer than the context.
    context.giveUp = [&state, fd] { return state.stopRequested || net::peerHasClosed(fd); };

    RequestFramer framer;
    char buffer[maxRequestSize];
    bool serving = true;
    while (serving) {
        ssize_t received = net::receiveSome(fd, buffer, sizeof buffer);
        if (received <= 0) {
            if (received < 0) errorLine("Nelze přijmout data");
            break;
        }
        framer.append(buffer, static_cast<size_t>(received));
        std::string text;
        // One receive may bring several requests or part of one; the complete ones are answered in
        // order before more is read.
        for (;;) {
            RequestFramer::Next next = framer.next(text);
            if (next == RequestFramer::Next::incomplete) break;
            if (next == RequestFramer::Next::tooLong) {
                errorLine("Požadavek je delší než 4095 bajtů");
                serving = false;
                break;
            }
            // Only this exact text, line feed included, closes the connection, and without a
            // reply. A bare "finish" goes to the dispatcher, gets "1" and leaves the connection
            // open.
            if (text == "finish\n") {
                if (state.verbose) verboseRequestLine(state, text, id, peer);
                serving = false;
                break;
            }
            std::string odpoved = executeRequest(state, text, id, &context);
            if (state.verbose) verboseRequestLine(state, text, id, peer);
            if (context.gaveUp) {
                serving = false;
                break;
            }
            if (!net::sendAll(fd, odpoved.data(), odpoved.size())) {
                errorLine("Problém s odesláním dat");
                serving = false;
                break;
            }
        }
    }
    // Runs for every way out of the loop. After an earlier "finish" it changes nothing, as store
    // finds alive already false.
    executeRequest(state, "finish\n", id);
    if (state.verbose)
        consoleLine(state, "[tick " + std::to_string(state.tickNumber.load()) + "] robot " +
                               std::to_string(id) + " connection ended");
}
