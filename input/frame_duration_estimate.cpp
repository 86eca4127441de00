#include "input/frame_duration_estimate.h"

namespace vantorm {

std::int64_t EstimateFrameDuration(const FrameSampleReader& read) {
    constexpr std::int64_t kShortFrame = 100'000;  // 10 ms
    constexpr std::int64_t kReadLimit = 9'999'999;  // about 1 s
    std::int64_t end = 0;
    std::int64_t duration = 0;
    std::int64_t shortFrames = 0;
    bool readAny = false;
    for (;;) {
        std::int64_t nextEnd = 0;
        std::int64_t nextDuration = 0;
        if (!read(nextEnd, nextDuration)) break;
        readAny = true;
        end = nextEnd;
        duration = nextDuration;
        if (duration > kShortFrame) break;
        ++shortFrames;
        if (end > kReadLimit) break;
    }
    if (!readAny) return 0;
    if (duration >= kShortFrame) return duration;
    // Too few short pictures to spread the time over.
    if (shortFrames < 2) return 0;
    const std::int64_t start = end - duration;
    const std::int64_t estimate = (start - 10'000) / (shortFrames - 1);
    return estimate > 0 ? estimate : 0;
}

}  // namespace vantorm
