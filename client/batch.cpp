// Pipelining: calls queued in a Batch, sent in one write, their replies read
// in order; and the "replyEnd" handshake that makes it possible.

#include <algorithm>

#include "arena/robot.h"
#include "numbertext.h"
#include "replies.h"
#include "requestlimit.h"

namespace arena {

namespace {

// One write carries at most this many requests or bytes; the replies of one
// write then stay well under what the server buffers for an unread peer.
constexpr size_t maxRequestsPerWrite = 128;
constexpr size_t maxBytesPerWrite = 16384;

// reply returns a reference, so the empty answer has to be an object that outlives the call.
const std::string emptyReply;

} // namespace

// Builds "type", newline, "value", NUL. requests_ and kinds_ grow together, and the shared index
// is what a handle later uses to find its reply.
size_t Batch::queue(const std::string& type, const std::string& value, Kind kind) {
    std::string request = type;
    request += '\n';
    request += value;
    request += '\0';
    requests_.push_back(std::move(request));
    kinds_.push_back(kind);
    return requests_.size() - 1;
}

void Batch::setLeftMotor(int power) {
    queue("setLeftMotor", intToString(power), Kind::ignored);
}

void Batch::setRightMotor(int power) {
    queue("setRightMotor", intToString(power), Kind::ignored);
}

// Queues two requests, as setPosition does, while setColor queues three; each counts on its own
// towards the limits of a write and gets its own reply.
void Batch::setMotors(int left, int right) {
    setLeftMotor(left);
    setRightMotor(right);
}

void Batch::setLeftServo(int setting) {
    queue("setLeftServo", intToString(setting), Kind::ignored);
}

void Batch::setRightServo(int setting) {
    queue("setRightServo", intToString(setting), Kind::ignored);
}

void Batch::setColor(int red, int green, int blue) {
    queue("Rcolor", intToString(red), Kind::ignored);
    queue("Gcolor", intToString(green), Kind::ignored);
    queue("Bcolor", intToString(blue), Kind::ignored);
}

void Batch::setPosition(float x, float y) {
    queue("positionX", floatToString(x), Kind::ignored);
    queue("positionY", floatToString(y), Kind::ignored);
}

void Batch::setRotation(float angle) {
    queue("rotation", floatToString(angle), Kind::ignored);
}

Pending<int> Batch::getSensorValue(int index) {
    return pending<int>("getSensorValue", intToString(index), Kind::integer);
}

Pending<int> Batch::readLeftEncoder() {
    return pending<int>("encoder", "left", Kind::integer);
}

Pending<int> Batch::readRightEncoder() {
    return pending<int>("encoder", "right", Kind::integer);
}

Pending<int> Batch::numberOfRobots() {
    return pending<int>("numberOfRobots", "", Kind::integer);
}

Pending<int> Batch::getMyId() {
    return pending<int>("getMyId", "", Kind::integer);
}

Pending<bool> Batch::amIAlive() {
    return pending<bool>("amIAlive", "", Kind::alive);
}

Pending<float> Batch::distanceFromRobot(int robot) {
    return pending<float>("distanceFromRobot", intToString(robot), Kind::real);
}

Pending<float> Batch::angleFromRobot(int robot) {
    return pending<float>("angleFromRobot", intToString(robot), Kind::real);
}

Pending<int> Batch::stepSimulation(int ticks) {
    return pending<int>("step", intToString(stepTicks(ticks)), Kind::tick);
}

Pending<RobotState> Batch::getState() {
    return pending<RobotState>("getState", "", Kind::state);
}

Pending<RobotState> Batch::getState(int robot) {
    return pending<RobotState>("getState", intToString(robot), Kind::state);
}

Pending<std::string> Batch::sendCommand(const std::string& type, const std::string& value) {
    return pending<std::string>(type, value, Kind::text);
}

// The three vectors are emptied together because they share their indices. Numbering starts again
// at 0, so handles taken before a clear must be dropped.
void Batch::clear() {
    requests_.clear();
    kinds_.clear();
    replies_.clear();
}

// replies_ is sized when the batch runs, so the bounds test also covers a call queued since the
// last run. It protects kinds_ too, which is never shorter than replies_.
const std::string& Batch::reply(size_t index, Kind kind) const {
    // A handle of another batch, or of one cleared since, reads as no reply.
    if (index >= replies_.size() || kinds_[index] != kind) return emptyReply;
    return replies_[index];
}

// Handles for int come in two kinds: those of stepSimulation are tick and have their own reader,
// the others are integer. Asking reply for the wrong kind would give the empty reply.
int Batch::value(Pending<int> call) const {
    if (static_cast<Kind>(call.kind_) == Kind::tick)
        return tickFromReply(reply(call.index_, Kind::tick));
    return stringToInt(reply(call.index_, Kind::integer));
}

// Only the exact reply "1" is true; a missing reply reads as false.
bool Batch::value(Pending<bool> call) const {
    return reply(call.index_, Kind::alive) == "1";
}

float Batch::value(Pending<float> call) const {
    return narrowToFloat(stringToDouble(reply(call.index_, Kind::real)));
}

RobotState Batch::value(Pending<RobotState> call) const {
    return stateFromReply(reply(call.index_, Kind::state));
}

std::string Batch::value(Pending<std::string> call) const {
    return reply(call.index_, Kind::text);
}

bool Batch::run() {
    return runBatches({this});
}

// Works in rounds: one write for each unfinished batch, then the replies to those writes. Since
// all batches send before any is read, a reply that waits on another robot's request can still
// come. The requests stay queued afterwards, so a second run sends them again.
bool runBatches(const std::vector<Batch*>& batches) {
    // Per batch: requests sent, replies read, and the first failure.
    struct Progress {
        // read never passes sent, and sent never passes the number of requests. Setting both to
        // that number takes a batch out of the remaining rounds, which is how failures are marked.
        size_t sent = 0;
        size_t read = 0;
        Error failure = Error::none;
    };
    std::vector<Progress> progress(batches.size());
    // Stays true while no connected robot has turned down reply ends. One that does puts every
    // batch on one request per write.
    bool together = true;
    for (size_t b = 0; b < batches.size(); ++b) {
        Batch& batch = *batches[b];
        // Starts with an empty reply for each request, so those never answered after a failure
        // read as no reply.
        batch.replies_.assign(batch.requests_.size(), std::string());
        // One oversized request fails the whole batch before any of its requests has been sent.
        for (const std::string& request : batch.requests_)
            if (request.size() > maxRequestSize) {
                // Sends nothing and says why, as a single call would.
                batch.robot_->exchange(request.substr(0, request.size() - 1));
                progress[b].failure = batch.robot_->lastError();
                progress[b].sent = progress[b].read = batch.requests_.size();
                break;
            }
        // A robot without a connection fails on its own and holds no other back.
        if (progress[b].failure == Error::none && !batch.requests_.empty() &&
            batch.robot_->connected() && !batch.robot_->askReplyEnd()) {
            together = false;
            // askReplyEnd gives false in two cases: the robot is still ok and simply goes on
            // without reply ends, or the asking itself failed and the batch is over.
            if (!batch.robot_->ok()) {
                progress[b].failure = batch.robot_->lastError();
                progress[b].sent = progress[b].read = batch.requests_.size();
            }
        }
    }
    for (bool more = true; more;) {
        more = false;
        for (size_t b = 0; b < batches.size(); ++b) {
            Batch& batch = *batches[b];
            Progress& p = progress[b];
            if (p.sent == batch.requests_.size()) continue;
            std::string bytes;
            size_t end = p.sent;
            // The body runs before the limits are tested, so each write carries at least one
            // request and every round makes progress. With reply ends, 300 short requests go out
            // as 128, 128 and 44.
            do
                bytes += batch.requests_[end++];
            while (together && end < batch.requests_.size() && end - p.sent < maxRequestsPerWrite &&
                   bytes.size() + batch.requests_[end].size() <= maxBytesPerWrite);
            if (batch.robot_->sendBytes(bytes)) {
                p.sent = end;
            } else {
                p.failure = batch.robot_->lastError();
                p.sent = p.read = batch.requests_.size();
            }
        }
        for (size_t b = 0; b < batches.size(); ++b) {
            Batch& batch = *batches[b];
            Progress& p = progress[b];
            // Reads all replies of this round's write before the next is sent, which bounds how
            // many replies can pile up unread.
            for (; p.read < p.sent; ++p.read) {
                std::string reply = batch.robot_->receiveReply();
                if (!batch.robot_->ok()) {
                    p.failure = batch.robot_->lastError();
                    // When replies are still due, a later call on the same connection could read
                    // an answer that is not its own, so the connection is given up. A failure on
                    // the very last reply leaves nothing outstanding and skips this.
                    if (p.read + 1 < p.sent || p.sent < batch.requests_.size())
                        batch.robot_->giveUp(p.failure);
                    p.sent = p.read = batch.requests_.size();
                    break;
                }
                batch.replies_[p.read] = std::move(reply);
            }
            // A failed batch has sent equal to its size, so it does not keep the rounds going for
            // the others.
            if (p.sent < batch.requests_.size()) more = true;
        }
    }
    bool all = true;
    for (size_t b = 0; b < batches.size(); ++b) {
        // Sets the outcome of the whole batch on its robot, with Error::none after success. An
        // empty batch leaves the robot's last error as it was and counts as a success.
        if (!batches[b]->requests_.empty()) batches[b]->robot_->lastError_ = progress[b].failure;
        all = all && progress[b].failure == Error::none;
    }
    return all;
}

} // namespace arena
