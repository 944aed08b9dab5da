#pragma once
// The robot record and the robot table: the whole state of the simulated world.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One robot. Positions in arena length units (the wheel track is 1.0), headings
// in radians (never reduced to one turn), wheel speeds in units per second,
// encoders in counts (1000 per unit of wheel travel), powers with 127 as full scale.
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
    // tick (RobotTable::distancesOf).
    bool measured = false;
};

// What the last tick's distance pass saw, enough to answer every distance it
// measured without a table of n * n distances: each robot's position after
// the motion pass, and the pair of the walk (i ascending, then j > i
// ascending) at which the pass parked it, if it did; every later pair sees a
// parked robot at the parking spot.
class TickDistances {
  public:
    // The pair (i, j) of the walk as one number in walk order.
    static uint64_t pairIndex(int i, int j) {
        return (static_cast<uint64_t>(static_cast<uint32_t>(i)) << 32) | static_cast<uint32_t>(j);
    }
    static constexpr uint64_t never = UINT64_MAX;

    // The number of records at the tick.
    size_t size() const { return seen_.size(); }
    // Starts a tick of `count` records, none parked.
    void reset(size_t count) { seen_.assign(count, Seen{}); }
    void setPosition(int id, float x, float y) {
        seen_[id].x = x;
        seen_[id].y = y;
    }
    // The position of robot `id` after the motion pass.
    float x(int id) const { return seen_[id].x; }
    float y(int id) const { return seen_[id].y; }
    // Notes that the pair at walk position `at` parked robot `id`; the first counts.
    void park(int id, uint64_t at) {
        if (seen_[id].parkedAt == never) seen_[id].parkedAt = at;
    }
    // The distance the pass measured between robots a and b (a != b, both below size()).
    float between(int a, int b) const;
    size_t capacityBytes() const { return seen_.capacity() * sizeof(Seen); }

  private:
    struct Seen {
        float x = 0;
        float y = 0;
        uint64_t parkedAt = never;
    };
    std::vector<Seen> seen_;
};

// The distances of one robot at the last tick, indexed by robot id, 0 for
// itself; empty when the record was made or registered since. Valid until
// the table's next tick.
class DistanceRow {
  public:
    DistanceRow(const TickDistances* tick, int self, size_t size)
        : tick_(tick), self_(self), size_(size) {}
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Requires k < size().
    float operator[](size_t k) const {
        int other = static_cast<int>(k);
        return other == self_ ? 0.0f : tick_->between(self_, other);
    }

    class iterator {
      public:
        iterator(const DistanceRow* row, size_t k) : row_(row), k_(k) {}
        float operator*() const { return (*row_)[k_]; }
        iterator& operator++() {
            ++k_;
            return *this;
        }
        bool operator==(const iterator& other) const { return k_ == other.k_; }

      private:
        const DistanceRow* row_;
        size_t k_;
    };
    iterator begin() const { return {this, 0}; }
    iterator end() const { return {this, size_}; }

  private:
    const TickDistances* tick_;
    int self_;
    size_t size_;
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

    // The distances of robot `id` at the last tick; empty for an absent record.
    DistanceRow distancesOf(int id) const;
    // What the last tick measured; written by the distance pass.
    TickDistances& tickDistances() { return tick_; }
    const TickDistances& tickDistances() const { return tick_; }

  private:
    std::vector<robotProperties> slots_;
    std::vector<uint8_t> present_;
    size_t count_ = 0;
    uint64_t version_ = 0;
    TickDistances tick_;
};

// The record a robot receives when it registers under `name`: alive at the
// start pose (0, 0, heading 0), everything else fresh.
robotProperties registrationRecord(const std::string& name);
