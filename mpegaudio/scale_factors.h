#pragma once

#include <array>

namespace vantorm {

// The scale factor index of a peak: the largest index whose scale factor still covers the peak
// (62 for silence, 0 for a peak above 2.0).
unsigned ScaleFactorIndex(double peak);
// The same for count peaks at once.
void ScaleFactorIndexes(const double* peak, int count, unsigned* index);

// The pattern of three scale factors of one subband, as the transmission patterns name it.
enum class ScfsiPattern { k123, k122, k133, k113, k111, k222, k333, k444 };

ScfsiPattern ChooseScfsiPattern(const std::array<unsigned, 3>& scf);

// Applies the pattern to the three indexes and returns the scale factor selection information
// (0: all three sent, 1: first two shared, 2: one for all, 3: last two shared).
unsigned ApplyScfsiPattern(ScfsiPattern pattern, std::array<unsigned, 3>& scf);

// How many scale factors a subband sends for each scfsi value.
inline constexpr std::array<int, 4> kScaleFactorsSent = {3, 2, 1, 2};

}  // namespace vantorm
