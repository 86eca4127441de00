#pragma once

#include <cstdint>
#include <functional>

namespace vantorm {

// Reads one picture: its end time and duration in 100-ns units; false when none is left.
using FrameSampleReader = std::function<bool(std::int64_t& end, std::int64_t& duration)>;

// The frame duration of a stream that reports none, from its first pictures: the first one
// lasting more than 10 ms gives it directly; otherwise the start of the last picture read
// (reading stops after about 1 s) spread over the short pictures before it. 0 when nothing
// usable was read.
std::int64_t EstimateFrameDuration(const FrameSampleReader& read);

}  // namespace vantorm
