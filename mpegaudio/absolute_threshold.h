#pragma once

#include <array>

namespace vantorm {

// The threshold in quiet of psychoacoustic model 2 for each of the 513 lines of a 1024-point
// spectrum, as energies in the units of that spectrum (16-bit samples, Hann window).
using AbsoluteThresholdTable = std::array<double, 513>;

// The table of a sampling rate of 32000, 44100 or 48000 Hz.
const AbsoluteThresholdTable& AbsoluteThreshold(int sampleRate);

// The same threshold of line j in dB (the table entry is 10^((dB + 41.837375) / 10)).
double AbsoluteThresholdDb(int sampleRate, int line);

}  // namespace vantorm
