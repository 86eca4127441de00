#include "mux/timestamp.h"

#include <cmath>

namespace vantorm {

Timestamp Timestamp::FromTicks(double ticks, bool keepExtension) {
    Timestamp t;
    t.negative = ticks < 0 ? 1 : 0;
    const double magnitude = std::fabs(ticks);
    const double count = std::floor(magnitude / 300.0);
    if (count > 4294967295.0) {
        t.bit32 = 1;
        t.base = static_cast<std::uint32_t>(std::fmod(count - 4294967296.0, 4294967296.0));
    } else {
        t.base = static_cast<std::uint32_t>(count);
    }
    if (keepExtension) t.extension = static_cast<std::uint32_t>(magnitude - 300.0 * count);
    return t;
}

double Timestamp::Ticks() const {
    const double value = (static_cast<double>(bit32) * 4294967296.0 + base) * 300.0 + extension;
    return negative ? -value : value;
}

Timestamp AddTimestamps(const Timestamp& a, const Timestamp& b, bool keepExtension) {
    return Timestamp::FromTicks(a.Ticks() + b.Ticks(), keepExtension);
}

}  // namespace vantorm
