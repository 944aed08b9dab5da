#include "robottable.h"

#include "simulation.h"

robotProperties& RobotTable::operator[](int id) {
    size_t slot = static_cast<size_t>(id);
    if (slot >= slots_.size()) {
        slots_.resize(slot + 1);
        present_.resize(slot + 1, 0);
    }
    if (!present_[slot]) {
        present_[slot] = 1;
        slots_[slot] = robotProperties{};
        ++count_;
        ++version_;
    }
    return slots_[slot];
}

robotProperties* RobotTable::find(int id) {
    if (id < 0 || static_cast<size_t>(id) >= slots_.size() || !present_[id]) return nullptr;
    return &slots_[id];
}

const robotProperties* RobotTable::find(int id) const {
    if (id < 0 || static_cast<size_t>(id) >= slots_.size() || !present_[id]) return nullptr;
    return &slots_[id];
}

void RobotTable::fillWalk() {
    // Without holes every id below the size has its record already.
    if (count_ == slots_.size()) return;
    for (size_t id = 0; id < count_; ++id)
        (*this)[static_cast<int>(id)];
}

DistanceRow RobotTable::distancesOf(int id) const {
    const robotProperties* robot = find(id);
    return {&tick_, id, robot && robot->measured ? tick_.size() : 0};
}

float TickDistances::between(int a, int b) const {
    // The pass measured each pair once, lower id first, reading the positions
    // of that moment: a robot parked by an earlier pair is at the parking spot.
    int i = a < b ? a : b;
    int j = a < b ? b : a;
    uint64_t at = pairIndex(i, j);
    const Seen& first = seen_[i];
    const Seen& second = seen_[j];
    float x1 = first.parkedAt < at ? sim::parking : first.x;
    float y1 = first.parkedAt < at ? sim::parking : first.y;
    float x2 = second.parkedAt < at ? sim::parking : second.x;
    float y2 = second.parkedAt < at ? sim::parking : second.y;
    return robotDistance(x1, y1, x2, y2);
}

robotProperties registrationRecord(const std::string& name) {
    robotProperties newRobot;
    newRobot.name = name;
    newRobot.alive = true;
    return newRobot;
}
