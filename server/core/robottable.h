#pragma once
// The robot record and the robot table: the records of the simulated world.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace arena {

// One robot. Positions in arena length units (the wheel track is 1.0), headings
// in radians (never reduced to one turn), wheel speeds in units per second
// (15.0 at full power), encoders in counts (1000 per unit of wheel travel),
// powers with 127 as full scale.
struct robotProperties {
    std::string name;
    int colorR = 0;
    int colorG = 0;
    int colorB = 0;
    bool alive = false;
    float positionX = 0;
    float positionY = 0;
    float rotation = 0;
    int leftMotorPower = 0;
    int rightMotorPower = 0;
    float leftSpeed = 0;
    float rightSpeed = 0;
    bool led = false;
    bool startButton = false;
    float leftEncoder = 0;
    float rightEncoder = 0;
    int leftServo = 0;
    int rightServo = 0;
    int sensors[8] = {};
    // Characters received on the serial line, oldest first. A string rather
    // than a deque: an empty one allocates nothing.
    std::string rs232Queue;
    // Set by every tick, false in a fresh or registration record: the record
    // existed at the last tick and so has a distance to every robot of that
    // tick (see distances.h).
    bool measured = false;
};

// The table: records keyed by robot id, ascending. Ids are given out from 0 in
// order, so the records sit in a dense row indexed by id; a slot without a
// record is absent until a lookup creates it. Records are never removed.
class RobotTable {
  public:
    // The record of `id` (0 or more), created fresh if absent.
    robotProperties& operator[](int id);
    // The record of `id` if it exists, else nullptr; creates nothing.
    robotProperties* find(int id);
    const robotProperties* find(int id) const;
    bool contains(int id) const { return find(id) != nullptr; }
    // The number of records.
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }

    // Calls visit(id, record) for every record, ascending by id.
    template <class Visit> void forEach(Visit visit) {
        for (size_t id = 0; id < slots_.size(); ++id)
            if (present_[id]) visit(static_cast<int>(id), slots_[id]);
    }
    template <class Visit> void forEach(Visit visit) const {
        for (size_t id = 0; id < slots_.size(); ++id)
            if (present_[id]) visit(static_cast<int>(id), slots_[id]);
    }

    // Creates every absent record below the current size, as a walk by id
    // (id = 0, 1, ... while id < size, looking each up) does.
    void fillWalk();

    // Changes whenever a command or a tick may have changed a record, so that
    // text built from the table can be reused while it stays the same.
    uint64_t version() const { return version_; }
    void touch() { ++version_; }

  private:
    std::vector<robotProperties> slots_;
    std::vector<uint8_t> present_;
    size_t count_ = 0;
    uint64_t version_ = 0;
};

// The record a robot receives when it registers under `name`: alive at the
// start pose (0, 0, heading 0), everything else fresh.
robotProperties registrationRecord(const std::string& name);

} // namespace arena
