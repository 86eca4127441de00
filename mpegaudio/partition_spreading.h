#pragma once

#include <array>

#include "mpegaudio/vector_isa.h"

namespace vantorm {

// The spreading of energy and tonality over the critical-band partitions: every maskee's sum
// over the maskers, k in ascending order, of spreading(k, j) times the masker's value.
class PartitionSpreading {
public:
    static constexpr int kSlots = 64;  // partitions and padding, a whole number of blocks

    // spreadingByMasker[k][j] for count partitions; the value of j beyond count is never read.
    template <typename Table>
    void Initialise(const Table& spreadingByMasker, int count) {
        for (auto& row : spreading_) row.fill(0.0);
        for (int k = 0; k < count; ++k)
            for (int j = 0; j < count; ++j) spreading_[k][j] = spreadingByMasker[k][j];
        count_ = count;
        Prepare();
    }

    // Sums of count partitions; values beyond count in the outputs are 0.
    void Spread(const double energy[kSlots], const double tonal[kSlots], double spreadEnergy[kSlots],
                double spreadTonal[kSlots]) const {
        SpreadOn(BestVectorIsa(), energy, tonal, spreadEnergy, spreadTonal);
    }

    // Spread with the variant for one instruction set (which the processor must have); every
    // variant gives the same results.
    void SpreadOn(VectorIsa isa, const double energy[kSlots], const double tonal[kSlots], double spreadEnergy[kSlots],
                  double spreadTonal[kSlots]) const;

    // The same sums masker by masker, each over only its non-zero spreading values; Spread
    // equals it exactly.
    void ReferenceSpread(const double energy[kSlots], const double tonal[kSlots], double spreadEnergy[kSlots],
                         double spreadTonal[kSlots]) const;

private:
    static constexpr int kBlock = 16;  // maskees summed side by side
    struct Span {
        int first = 0;
        int end = 0;
    };
    void Prepare();
    // The sums kMaskees maskees at a time in vectors of V, and its instances for each
    // instruction set.
    template <typename V, int kMaskees>
    void SpreadWith(const double energy[kSlots], const double tonal[kSlots], double spreadEnergy[kSlots],
                    double spreadTonal[kSlots]) const;
    void SpreadAvx512(const double energy[kSlots], const double tonal[kSlots], double spreadEnergy[kSlots],
                      double spreadTonal[kSlots]) const;
    void SpreadAvx2(const double energy[kSlots], const double tonal[kSlots], double spreadEnergy[kSlots],
                    double spreadTonal[kSlots]) const;
    void SpreadSse2(const double energy[kSlots], const double tonal[kSlots], double spreadEnergy[kSlots],
                    double spreadTonal[kSlots]) const;

    std::array<std::array<double, kSlots>, kSlots> spreading_{};  // [masker][maskee], zero padded
    int count_ = 0;
    // Per masker, the maskees from its first to one past its last non-zero value; per block of
    // maskees, the maskers from the first to one past the last that reach any of them.
    std::array<Span, kSlots> maskeeSpan_{};
    std::array<Span, kSlots / kBlock> maskerSpan_{};
};

}  // namespace vantorm
