#pragma once
// Sums and differences of encoder counts are formed in 64 bits and brought
// back into the int range by saturation, never by wrapping.

#include <climits>
#include <cstdint>

namespace arena {

inline int saturate(int64_t value) {
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

} // namespace arena
