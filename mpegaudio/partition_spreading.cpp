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

namespace {

// kMaskees maskees at a time (a block, or a part of one), their sums in registers, over the
// maskers of the whole block.
template <typename V, int kMaskees>
[[gnu::always_inline]] inline void SpreadBlock(const double* spreading, int first, int end, const double* energy,
                                               const double* tonal, double* spreadEnergy, double* spreadTonal) {
    constexpr int kWidth = kWidthOf<V>;
    constexpr int kVectors = kMaskees / kWidth;
    V e[kVectors] = {};
    V t[kVectors] = {};
    for (int k = first; k < end; ++k) {
        const double* row = spreading + PartitionSpreading::kSlots * k;
        for (int h = 0; h < kVectors; ++h) {
            const V s = LoadVector<V>(row + kWidth * h);
            e[h] += s * energy[k];
            t[h] += s * tonal[k];
        }
    }
    for (int h = 0; h < kVectors; ++h) {
        StoreVector(spreadEnergy + kWidth * h, e[h]);
        StoreVector(spreadTonal + kWidth * h, t[h]);
    }
}

}  // namespace

// Maskee by maskee, a block at a time in registers (SSE2 holds half a block's sums). A masker
// that does not reach a maskee has a spreading value of exactly 0 there, and the sums are never
// negative, so adding its product (+0) leaves the sum as the masker-by-masker form has it.
template <typename V, int kMaskees>
[[gnu::always_inline]] inline void PartitionSpreading::SpreadWith(const double energy[kSlots], const double tonal[kSlots],
                                                                  double spreadEnergy[kSlots],
                                                                  double spreadTonal[kSlots]) const {
    for (int j = 0; j < kSlots; j += kMaskees) {
        const Span maskers = maskerSpan_[j / kBlock];
        SpreadBlock<V, kMaskees>(spreading_[0].data() + j, maskers.first, maskers.end, energy, tonal, spreadEnergy + j,
                                 spreadTonal + j);
    }
}

void PartitionSpreading::SpreadOn(VectorIsa isa, const double energy[kSlots], const double tonal[kSlots],
                                  double spreadEnergy[kSlots], double spreadTonal[kSlots]) const {
    const auto variant = VariantFor(isa, &PartitionSpreading::SpreadAvx512, &PartitionSpreading::SpreadAvx2,
                                    &PartitionSpreading::SpreadSse2);
    (this->*variant)(energy, tonal, spreadEnergy, spreadTonal);
}

__attribute__((target("avx512f"))) void PartitionSpreading::SpreadAvx512(const double energy[kSlots], const double tonal[kSlots],
                                                                         double spreadEnergy[kSlots],
                                                                         double spreadTonal[kSlots]) const {
    SpreadWith<EightLanes, kBlock>(energy, tonal, spreadEnergy, spreadTonal);
}

__attribute__((target("avx2"))) void PartitionSpreading::SpreadAvx2(const double energy[kSlots], const double tonal[kSlots],
                                                                    double spreadEnergy[kSlots],
                                                                    double spreadTonal[kSlots]) const {
    SpreadWith<Lanes, kBlock>(energy, tonal, spreadEnergy, spreadTonal);
}

void PartitionSpreading::SpreadSse2(const double energy[kSlots], const double tonal[kSlots], double spreadEnergy[kSlots],
                                    double spreadTonal[kSlots]) const {
    SpreadWith<TwoLanes, kBlock / 2>(energy, tonal, spreadEnergy, spreadTonal);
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
