/*
 * Stores records in a vector indexed by id, with present_ of equal length marking the slots that
 * hold one. A lookup through operator[] creates what it misses, while find leaves the table alone.
 */
#include "robottable.h"

namespace arena {

robotProperties& RobotTable::operator[](int id) {
    size_t slot = static_cast<size_t>(id);
    if (slot >= slots_.size()) {
        // Growing may move every record, so references and pointers obtained earlier must not be
        // used after a lookup that can create.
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
    // The bound grows as records are created: with records 0 and 3 the count starts at 2, ids 1
    // and 2 are added, and the walk ends at 4.
    for (size_t id = 0; id < count_; ++id)
        (*this)[static_cast<int>(id)];
}

robotProperties registrationRecord(const std::string& name) {
    robotProperties newRobot;
    newRobot.name = name;
    newRobot.alive = true;
    return newRobot;
}

} // namespace arena
