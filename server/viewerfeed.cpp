/*
 * Serves the robot table as text to connected viewers. Each connection repeats one cycle: take the
 * snapshot under robotsLock, pause outside the lock, send. The text is kept in ServerState beside
 * the table version it was built from, so viewers share one string until that version changes.
 */
#include "viewerfeed.h"

#include <chrono>
#include <thread>

#include "numbertext.h"
#include "sectionguard.h"

namespace {
void field(std::string& text, const std::string& value) {
    text += value;
    text += ';';
}
void intField(std::string& text, int value) {
    field(text, intToString(value));
}
void realField(std::string& text, float value) {
    field(text, floatToString(value));
}
} // namespace

void appendRobotRecord(std::string& text, int id, const robotProperties& robot) {
    intField(text, id);
    intField(text, robot.colorR);
    intField(text, robot.colorG);
    intField(text, robot.colorB);
    realField(text, robot.positionX);
    realField(text, robot.positionY);
    realField(text, robot.rotation);
    realField(text, robot.leftSpeed);
    realField(text, robot.rightSpeed);
    intField(text, robot.leftMotorPower);
    intField(text, robot.rightMotorPower);
    intField(text, truncToInt(robot.leftEncoder));
    intField(text, truncToInt(robot.rightEncoder));
    intField(text, robot.leftServo);
    intField(text, robot.rightServo);
    for (int sensor : robot.sensors)
        intField(text, sensor);
    intField(text, robot.led ? 1 : 0);
    intField(text, robot.startButton ? 1 : 0);
    text += '$';
}

std::string viewerSnapshot(RobotTable& robots) {
    robots.fillWalk();
    std::string text;
    robots.forEach([&](int id, const robotProperties& robot) {
        // An eliminated robot has no record at all, so with nobody alive the snapshot is empty
        // text.
        if (robot.alive) appendRobotRecord(text, id, robot);
    });
    return text;
}

std::string buildViewerMessage(ServerState& state) {
    std::shared_ptr<const std::string> message;
    {
        SectionGuard csh(state.robotsLock);
        state.robots.fillWalk();
        // A null text is the state before the first snapshot, when the stored version means
        // nothing yet.
        if (!state.snapshotText || state.snapshotVersion != state.robots.version()) {
            state.snapshotText = std::make_shared<const std::string>(viewerSnapshot(state.robots));
            state.snapshotVersion = state.robots.version();
        }
        // Copying the shared pointer keeps this text alive through the pause, even if another
        // connection replaces the cached one meanwhile.
        message = state.snapshotText;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return *message;
}

// connectionLock is taken and released at once, so the line about the new viewer waits until a
// current holder has let go.
void viewerConnection(ServerState& state, net::Socket socket, sockaddr_in clientInfo) {
    { SectionGuard csh(state.connectionLock); }
    consoleLine(state, "Někdo se připojil z adresy: " + net::dottedAddress(clientInfo));
    for (;;) {
        std::string message = buildViewerMessage(state);
        if (message.empty()) {
            // Nothing to send cannot fail, so a departed viewer is noticed here.
            if (net::peerHasClosed(socket.fd())) return;
            continue;
        }
        if (!net::sendAll(socket.fd(), message.data(), message.size())) {
            errorLine("Problém s odesláním dat");
            return;
        }
    }
}
