#include "commands.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <numbers>
#include <type_traits>

#include "numbertext.h"

namespace arena {

namespace {

constexpr double pi = std::numbers::pi;

// Bearing of robot k seen from robot o, in degrees: 0 straight ahead, positive
// towards growing rotation, within -180..180.
float bearing(float ox, float oy, float oRotation, float kx, float ky) {
    double dx = static_cast<double>(kx) - ox;
    double dy = static_cast<double>(ky) - oy;
    double phi = (dx == 0 && dy == 0) ? -pi / 2 : std::atan2(dy, dx);
    double beta = phi - oRotation;
    // remainder keeps a huge rotation from looping whole turn by whole turn.
    if (beta > pi || beta < -pi) beta = std::remainder(beta, 2 * pi);
    return narrowToFloat(beta * 180 / pi);
}

} // namespace

std::string executeCommand(World& world, int id, const std::string& type, const std::string& value,
                           CommandContext* context) {
    RobotTable& robots = world.robots;
    if (type == "rs232get") {
        // The oldest serial character; with none yet the caller waits.
        std::string& queue = robots[id].rs232Queue;
        if (queue.empty()) {
            if (context) context->mustWait = true;
            return "";
        }
        char znakRS232 = queue.front();
        queue.erase(0, 1);
        robots.touch();
        return std::string(1, znakRS232);
    }

    auto own = [&]() -> robotProperties& { return robots[id]; };
    // A command that changes a record moves the table's version; storing the
    // value a field already holds does not, so that viewers keep sharing one
    // snapshot while robots repeat their settings (keydrive sends its powers
    // every 25 ms).
    auto store = [&](auto& field, auto newValue) {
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
        robot = registrationRecord(value);
        if (world.surroundings) {
            world::Pose start = world.surroundings->world().startFor(id, value);
            robot.positionX = start.x;
            robot.positionY = start.y;
            robot.rotation = start.heading;
        }
        return changed("1");
    }
    if (type == "distanceFromRobot") {
        int k = stringToInt(value);
        own(); // the lookup makes a fresh record, as for every command
        DistanceRow distances = distancesOf(world, id);
        if (k < 0 || static_cast<size_t>(k) >= distances.size()) return "-1";
        return floatToString(distances[static_cast<size_t>(k)]);
    }
    if (type == "numberOfRobots") {
        own(); // the lookup makes a fresh record, as for every command
        size_t count = distancesOf(world, id).size();
        return intToString(static_cast<int>(std::min<size_t>(count, INT_MAX)));
    }
    if (type == "getMyId") return intToString(id);
    if (type == "angleFromRobot") {
        int k = stringToInt(value);
        if (k == id) return "0";
        if (k < 0 || static_cast<size_t>(k) >= robots.size()) return "-1";
        robots[k]; // a hole below the size becomes a fresh record, as any lookup does
        const robotProperties& self = own();
        if (world.queriesReadLastTick) {
            // Places and heading as the last tick left them; a record made
            // since reads as its own live one, another robot's as the start pose.
            const FeedRecord* before = world.lastTick.find(id);
            const FeedRecord* other = world.lastTick.find(k);
            return floatToString(bearing(before ? before->positionX : self.positionX,
                                         before ? before->positionY : self.positionY,
                                         before ? before->rotation : self.rotation,
                                         other ? other->positionX : 0.0f,
                                         other ? other->positionY : 0.0f));
        }
        const robotProperties& other = *robots.find(k);
        return floatToString(bearing(self.positionX, self.positionY, self.rotation, other.positionX,
                                     other.positionY));
    }
    if (type == "getState") {
        // The record as the viewer stream writes it, after the last tick; a
        // record made since reads as it is now.
        int k = value.empty() ? id : stringToInt(value);
        const robotProperties* live = robots.find(k);
        if (!live) return "-1";
        std::string text;
        if (const FeedRecord* atTick = world.lastTick.find(k))
            appendFeedRecord(text, *atTick);
        else
            appendRobotRecord(text, k, *live);
        return text;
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
    return "1";
}

std::string executeRequest(World& world, const std::string& text, int id, CommandContext* context) {
    size_t lineFeed = text.find('\n');
    if (lineFeed == std::string::npos) return executeCommand(world, id, text, "", context);
    return executeCommand(world, id, text.substr(0, lineFeed), text.substr(lineFeed + 1), context);
}

} // namespace arena
