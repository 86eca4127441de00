#pragma once

// The chroma filters' SIMD loops written once over a register width. Included by the SSE2, the
// AVX2 and the AVX-512 translation units, each with its own Ops (internal linkage, so the
// compilations never mix). Ops supplies the register type Vector and:
//   kOutputs            16-bit lanes of a register: horizontal outputs per step
//   Load(p)             2 * kOutputs bytes from p
//   EvenBytes, OddBytes the even and odd bytes of a register as 16-bit lanes
//   kByteProducts       whether the two below exist (SSSE3 and later):
//   ByteWeights(e, o)   the signed byte weights e and o in every byte pair
//   ByteProducts(v, w)  e * v0 + o * v1 of each (unsigned) byte pair of v, as 16-bit lanes
//   Add16(a, b)         lane sums
//   WeightPair(w0, w1)  w0 and w1 side by side in every 32-bit lane
//   Rounding()          256 in every 32-bit lane
//   AddWeightedPair(a, b, w, low, high)
//                       w0 * a + w1 * b of the 16-bit lanes of a and b, added to the 32-bit sums
//                       of the low and high four lanes of each 128-bit half
//   WidenLow, WidenHigh the low and high eight bytes of each 128-bit half as 16-bit lanes
//   InterleaveLow(a, b), InterleaveHigh(a, b)
//                       the low (high) eight bytes of each 128-bit half of a and b, alternately
//   PairSums(v)         the sums of the byte pairs of v, as 16-bit lanes
//   AddProducts(pairs, w, sum)
//                       w0 * p0 + w1 * p1 of each pair of 16-bit lanes, added to the 32-bit sums
//   StoreOutputs(out, low, high)
//                       kOutputs bytes of (sum >> 9) limited to 0..255, in lane order
//   StoreColumns(out, sums)
//                       2 * kOutputs bytes likewise from the four sums of WeightTwelveRowsWith

#include <cstdint>

#include "mpegvideo/chroma_tap_plan.h"

namespace vantorm {
namespace {

// Runs step(i) for i = 0, size, 2 size, ... while a whole step fits in count, and once more for
// the last size outputs when a part is left: outputs depend on the input alone, so those the two
// steps share come out the same twice. Returns how many outputs are written (0 when count is
// below one step).
template <typename Step>
int WholeSteps(int count, int size, Step step) {
    if (count < size) return 0;
    int i = 0;
    for (; i + size <= count; i += size) step(i);
    if (i < count) step(count - size);
    return count;
}

// Outputs 0.. of one row halved horizontally (row: sample 0 of a copy with the edge samples
// repeated eight places beyond both ends); returns how many it wrote. A load at sample 2(i + k)
// holds, in its even and odd bytes, samples 2(i + k + j) and 2(i + k + j) + 1 of the outputs j,
// so each tap pair is one load shared by all outputs of the step. Writes all of them, or none
// when the row is shorter than a step.
template <typename Ops>
int HalveChromaRowWith(const std::uint8_t* row, int outputs, std::uint8_t* out, bool mpeg1Taps) {
    using V = typename Ops::Vector;
    // Index k + 3: the load at sample 2(i + k).
    const auto load = [row](int i, int k) __attribute__((always_inline)) { return Ops::Load(row + 2 * (i + k - 3)); };
    const auto mpeg1 = [load, out](int i) __attribute__((always_inline)) {
        V low = Ops::Rounding(), high = Ops::Rounding();
        if constexpr (Ops::kByteProducts) {
            // Each load's byte pairs times signed byte weights: the taps from 2i - 5 to 2i - 1 and
            // from 2i + 2 to 2i + 6 in two sums of three products each, which stay within 16 bits
            // (-14790..21930), and the middle pair's sum (at most 510) for the weight 228.
            const auto products = [&](int k, int even, int odd) __attribute__((always_inline)) {
                return Ops::ByteProducts(load(i, k), Ops::ByteWeights(even, odd));
            };
            const V before = Ops::Add16(Ops::Add16(products(0, 0, 5), products(1, 11, -21)), products(2, -37, 70));
            const V after = Ops::Add16(Ops::Add16(products(4, 70, -37), products(5, -21, 11)), products(6, 5, 0));
            const V middle = Ops::PairSums(load(i, 3));
            Ops::AddWeightedPair(before, after, Ops::WeightPair(1, 1), low, high);
            Ops::AddWeightedPair(middle, middle, Ops::WeightPair(228, 0), low, high);
        } else {
            V even[7], odd[7];  // index k + 3: samples 2(i + k + j) and 2(i + k + j) + 1
            for (int k = 0; k < 7; ++k) {
                const V bytes = load(i, k);
                even[k] = Ops::EvenBytes(bytes);
                odd[k] = Ops::OddBytes(bytes);
            }
            // x[2i-5] = odd[i-3], x[2i+6] = even[i+3], x[2i-4] = even[i-2], x[2i+5] = odd[i+2], ...
            Ops::AddWeightedPair(Ops::Add16(odd[0], even[6]), Ops::Add16(even[1], odd[5]), Ops::WeightPair(5, 11), low,
                                 high);
            Ops::AddWeightedPair(Ops::Add16(odd[1], even[5]), Ops::Add16(even[2], odd[4]), Ops::WeightPair(-21, -37),
                                 low, high);
            Ops::AddWeightedPair(Ops::Add16(odd[2], even[4]), Ops::Add16(even[3], odd[3]), Ops::WeightPair(70, 228),
                                 low, high);
        }
        Ops::StoreOutputs(out + i, low, high);
    };
    const auto mpeg2 = [load, out](int i) __attribute__((always_inline)) {
        V odd[6];  // index k + 3: samples 2(i + k + j) + 1
        for (int k = 0; k < 6; ++k) odd[k] = Ops::OddBytes(load(i, k));
        V low = Ops::Rounding(), high = Ops::Rounding();
        // x[2i-5] = odd[i-3], x[2i+5] = odd[i+2], x[2i-3] = odd[i-2], x[2i+3] = odd[i+1], ...
        Ops::AddWeightedPair(Ops::Add16(odd[0], odd[5]), Ops::Add16(odd[1], odd[4]), Ops::WeightPair(22, -52), low,
                             high);
        Ops::AddWeightedPair(Ops::Add16(odd[2], odd[3]), Ops::EvenBytes(load(i, 3)), Ops::WeightPair(159, 256), low,
                             high);
        Ops::StoreOutputs(out + i, low, high);
    };
    return mpeg1Taps ? WholeSteps(outputs, Ops::kOutputs, mpeg1) : WholeSteps(outputs, Ops::kOutputs, mpeg2);
}

// Columns 0.. of (256 + sum of weight * row) >> 9 over twelve rows, limited to 0..255, in steps
// of 2 * kOutputs columns; returns how many it wrote (all of them, or none when the row is
// shorter than a step). The rows go in pairs (0 and 1, 2 and 3, ...), their bytes interleaved
// so that one widening gives the pairs the multiply-adds take. Where both rows of every pair have
// the same weight (the frame filter's symmetric taps) the pairs are summed first and two pairs'
// sums share a multiply-add.
template <typename Ops>
int WeightTwelveRowsWith(const std::uint8_t* const (&rows)[12], const int (&weights)[12], int width,
                         std::uint8_t* out) {
    using V = typename Ops::Vector;
    bool symmetric = true;
    for (int t = 0; t < 12; t += 2) symmetric &= weights[t] == weights[t + 1];
    V pairs[6], pairsOfPairs[3];
    for (int t = 0; t < 12; t += 2) pairs[t / 2] = Ops::WeightPair(weights[t], weights[t + 1]);
    for (int t = 0; t < 12; t += 4) pairsOfPairs[t / 4] = Ops::WeightPair(weights[t], weights[t + 2]);
    // sums[0..3]: columns 0-3, 4-7, 8-11 and 12-15 of each sixteen.
    const auto general = [&](int column) __attribute__((always_inline)) {
        V sums[4] = {Ops::Rounding(), Ops::Rounding(), Ops::Rounding(), Ops::Rounding()};
        for (int t = 0; t < 12; t += 2) {
            const V a = Ops::Load(rows[t] + column), b = Ops::Load(rows[t + 1] + column);
            const V low = Ops::InterleaveLow(a, b), high = Ops::InterleaveHigh(a, b);
            Ops::AddProducts(Ops::WidenLow(low), pairs[t / 2], sums[0]);
            Ops::AddProducts(Ops::WidenHigh(low), pairs[t / 2], sums[1]);
            Ops::AddProducts(Ops::WidenLow(high), pairs[t / 2], sums[2]);
            Ops::AddProducts(Ops::WidenHigh(high), pairs[t / 2], sums[3]);
        }
        Ops::StoreColumns(out + column, sums);
    };
    const auto paired = [&](int column) __attribute__((always_inline)) {
        V sums[4] = {Ops::Rounding(), Ops::Rounding(), Ops::Rounding(), Ops::Rounding()};
        for (int t = 0; t < 12; t += 4) {
            V low[2], high[2];  // row t + 2k plus row t + 2k + 1, columns 0-7 and 8-15 of each sixteen
            for (int k = 0; k < 2; ++k) {
                const V a = Ops::Load(rows[t + 2 * k] + column), b = Ops::Load(rows[t + 2 * k + 1] + column);
                low[k] = Ops::PairSums(Ops::InterleaveLow(a, b));
                high[k] = Ops::PairSums(Ops::InterleaveHigh(a, b));
            }
            Ops::AddWeightedPair(low[0], low[1], pairsOfPairs[t / 4], sums[0], sums[1]);
            Ops::AddWeightedPair(high[0], high[1], pairsOfPairs[t / 4], sums[2], sums[3]);
        }
        Ops::StoreColumns(out + column, sums);
    };
    return symmetric ? WholeSteps(width, 2 * Ops::kOutputs, paired) : WholeSteps(width, 2 * Ops::kOutputs, general);
}

// WeightTwelveRowsWith for a filter taken as plan says (plan.Fits(weights)): fewer widenings and
// multiply-adds than one for each pair of rows.
template <typename Ops>
int WeightTwelveRowsByPlanWith(const std::uint8_t* const (&rows)[12], const int (&weights)[12],
                               const ByteTapPlan& plan, int width, std::uint8_t* out) {
    using V = typename Ops::Vector;
    const V wideWeights = Ops::WeightPair(weights[plan.wide[0]], weights[plan.wide[1]]);
    V byteWeights[5];
    for (int p = 0; p < 5; ++p) byteWeights[p] = Ops::ByteWeights(weights[plan.pairs[p][0]], weights[plan.pairs[p][1]]);
    const V sumPairs = Ops::WeightPair(1, 1);
    // The rows in the plan's order: wide, then the pairs.
    const std::uint8_t* ordered[12];
    for (int k = 0; k < 2; ++k) ordered[k] = rows[plan.wide[k]];
    for (int p = 0; p < 5; ++p)
        for (int k = 0; k < 2; ++k) ordered[2 + 2 * p + k] = rows[plan.pairs[p][k]];
    const auto step = [&](int column) __attribute__((always_inline)) {
        V sums[4] = {Ops::Rounding(), Ops::Rounding(), Ops::Rounding(), Ops::Rounding()};
        const auto interleaved = [&](int first, V& low, V& high) __attribute__((always_inline)) {
            const V a = Ops::Load(ordered[first] + column), b = Ops::Load(ordered[first + 1] + column);
            low = Ops::InterleaveLow(a, b);
            high = Ops::InterleaveHigh(a, b);
        };
        V low, high;
        interleaved(0, low, high);
        Ops::AddProducts(Ops::WidenLow(low), wideWeights, sums[0]);
        Ops::AddProducts(Ops::WidenHigh(low), wideWeights, sums[1]);
        Ops::AddProducts(Ops::WidenLow(high), wideWeights, sums[2]);
        Ops::AddProducts(Ops::WidenHigh(high), wideWeights, sums[3]);
        // Columns 0-7 and 8-15 of each sixteen of the two groups' sums.
        V groupLow[2], groupHigh[2];
        for (int p = 0; p < 5; ++p) {
            interleaved(2 + 2 * p, low, high);
            const V productsLow = Ops::ByteProducts(low, byteWeights[p]);
            const V productsHigh = Ops::ByteProducts(high, byteWeights[p]);
            const int group = p < 3 ? 0 : 1;
            const bool first = p == 0 || p == 3;
            groupLow[group] = first ? productsLow : Ops::Add16(groupLow[group], productsLow);
            groupHigh[group] = first ? productsHigh : Ops::Add16(groupHigh[group], productsHigh);
        }
        Ops::AddWeightedPair(groupLow[0], groupLow[1], sumPairs, sums[0], sums[1]);
        Ops::AddWeightedPair(groupHigh[0], groupHigh[1], sumPairs, sums[2], sums[3]);
        Ops::StoreColumns(out + column, sums);
    };
    return WholeSteps(width, 2 * Ops::kOutputs, step);
}

}  // namespace
}  // namespace vantorm
