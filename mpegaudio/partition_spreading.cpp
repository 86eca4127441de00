#include "mpegaudio/partition_spreading.h"

#include <algorithm>

#include "mpegaudio/lanes.h"

namespace vantorm {

void PartitionSpreading::Prepare() {
    for (int k = 0; k < kSlots; ++k) {
        const auto& row = spreading_[k];
        int first = 0;
        int end = k < count_ ? count_ : 0;
        while (first < end && row[first] == 0) ++first;
        while (end > first && row[end - 1] == 0) --end;
        maskeeSpan_[k] = {first, end};
    }
    for (int b = 0; b < kSlots / kBlock; ++b) {
        Span span{kSlots, 0};
        for (int k = 0; k < count_; ++k)
            if (maskeeSpan_[k].first < (b + 1) * kBlock && maskeeSpan_[k].end > b * kBlock) {
                span.first = std::min(span.first, k);
                span.end = k + 1;
            }
        maskerSpan_[b] = span.end == 0 ? Span{} : span;
    }
}

// Maskee by maskee, sixteen at a time in registers. A masker that does not reach a maskee has a
// spreading value of exactly 0 there, and the sums are never negative, so adding its product
// (+0) leaves the sum as the masker-by-masker form has it.
__attribute__((target_clones("avx512f", "avx2", "default"))) void PartitionSpreading::Spread(
    const double energy[kSlots], const double tonal[kSlots], double spreadEnergy[kSlots], double spreadTonal[kSlots]) const {
    for (int b = 0; b < kSlots / kBlock; ++b) {
        const int j = b * kBlock;
        EightLanes e0{}, e1{};
        EightLanes t0{}, t1{};
        for (int k = maskerSpan_[b].first; k < maskerSpan_[b].end; ++k) {
            const double* row = spreading_[k].data() + j;
            const EightLanes s0 = LoadEightLanes(row), s1 = LoadEightLanes(row + 8);
            const double e = energy[k];
            const double t = tonal[k];
            e0 += s0 * e;
            e1 += s1 * e;
            t0 += s0 * t;
            t1 += s1 * t;
        }
        StoreEightLanes(spreadEnergy + j, e0);
        StoreEightLanes(spreadEnergy + j + 8, e1);
        StoreEightLanes(spreadTonal + j, t0);
        StoreEightLanes(spreadTonal + j + 8, t1);
    }
}

void PartitionSpreading::ReferenceSpread(const double energy[kSlots], const double tonal[kSlots],
                                         double spreadEnergy[kSlots], double spreadTonal[kSlots]) const {
    std::fill(spreadEnergy, spreadEnergy + kSlots, 0.0);
    std::fill(spreadTonal, spreadTonal + kSlots, 0.0);
    for (int k = 0; k < count_; ++k)
        for (int j = maskeeSpan_[k].first; j < maskeeSpan_[k].end; ++j) {
            spreadEnergy[j] += spreading_[k][j] * energy[k];
            spreadTonal[j] += spreading_[k][j] * tonal[k];
        }
}

}  // namespace vantorm
