#pragma once
// The fuzz targets' piece sizes and choices: a xorshift generator seeded from
// the input's first four bytes, so that each input replays the same way.

#include <cstdint>
#include <cstring>

class SeededRandom {
  public:
    // `seed` points at four bytes or more.
    explicit SeededRandom(const uint8_t* seed) {
        std::memcpy(&state_, seed, 4);
        state_ |= 1; // xorshift never leaves 0
    }
    uint32_t operator()() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }

  private:
    uint32_t state_ = 1;
};
