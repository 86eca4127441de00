#pragma once

#include <cstdint>

namespace vantorm {

// A time in units of the 27 MHz system clock, split the way MPEG time stamps carry it: a 33-bit
// count of the 90 kHz clock and the 27 MHz remainder.
struct Timestamp {
    std::uint32_t bit32 = 0;      // the 33rd bit of the 90 kHz count
    std::uint32_t base = 0;       // the low 32 bits of the 90 kHz count
    std::uint32_t extension = 0;  // 0..299 ticks of 27 MHz; 0 in MPEG-1 system streams
    std::uint32_t negative = 0;   // 1 when the value is negative

    // Converts a tick count; the remainder is kept only for MPEG-2 program streams.
    static Timestamp FromTicks(double ticks, bool keepExtension);
    double Ticks() const;
    // The 33-bit count of the 90 kHz clock.
    std::uint64_t Count90kHz() const { return (static_cast<std::uint64_t>(bit32) << 32) | base; }
};
static_assert(sizeof(Timestamp) == 16);

inline bool operator<(const Timestamp& a, const Timestamp& b) { return a.Ticks() < b.Ticks(); }
Timestamp AddTimestamps(const Timestamp& a, const Timestamp& b, bool keepExtension);

}  // namespace vantorm
