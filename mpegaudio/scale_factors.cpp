#include "mpegaudio/scale_factors.h"

#include <algorithm>

#include "mpegaudio/layer2_tables.h"

namespace vantorm {

void ScaleFactorIndexes(const double* peak, int count, unsigned* index) {
    const auto& table = ScaleFactorTable();
    // The table falls with the index: find the last entry of 0..62 that is still >= peak (0 when
    // none is) by halving steps, each a choice without a branch, taken for all peaks in turn so
    // that the searches overlap.
    for (int i = 0; i < count; ++i) index[i] = 0;
    for (unsigned step = 32; step != 0; step /= 2)
        for (int i = 0; i < count; ++i) {
            const unsigned candidate = index[i] + step;
            index[i] = candidate <= 62 && table[candidate] >= peak[i] ? candidate : index[i];
        }
}

unsigned ScaleFactorIndex(double peak) {
    unsigned index;
    ScaleFactorIndexes(&peak, 1, &index);
    return index;
}

namespace {

// Class of a difference of two neighbouring indexes.
int DifferenceClass(int d) {
    if (d <= -3) return 0;
    if (d < 0) return 1;
    if (d == 0) return 2;
    if (d < 3) return 3;
    return 4;
}

using P = ScfsiPattern;
constexpr P kPatterns[5][5] = {
    {P::k123, P::k122, P::k122, P::k133, P::k123},
    {P::k113, P::k111, P::k111, P::k444, P::k113},
    {P::k111, P::k111, P::k111, P::k333, P::k113},
    {P::k222, P::k222, P::k222, P::k333, P::k123},
    {P::k123, P::k122, P::k122, P::k133, P::k123},
};

}  // namespace

ScfsiPattern ChooseScfsiPattern(const std::array<unsigned, 3>& scf) {
    const int d1 = static_cast<int>(scf[0]) - static_cast<int>(scf[1]);
    const int d2 = static_cast<int>(scf[1]) - static_cast<int>(scf[2]);
    return kPatterns[DifferenceClass(d1)][DifferenceClass(d2)];
}

unsigned ApplyScfsiPattern(ScfsiPattern pattern, std::array<unsigned, 3>& scf) {
    switch (pattern) {
        case P::k123: return 0;
        case P::k122: scf[2] = scf[1]; return 3;
        case P::k133: scf[1] = scf[2]; return 3;
        case P::k113: scf[1] = scf[0]; return 1;
        case P::k111: scf[1] = scf[2] = scf[0]; return 2;
        case P::k222: scf[0] = scf[2] = scf[1]; return 2;
        case P::k333: scf[0] = scf[1] = scf[2]; return 2;
        case P::k444: scf[0] = scf[1] = scf[2] = std::min(scf[0], scf[2]); return 2;
    }
    return 0;
}

}  // namespace vantorm
