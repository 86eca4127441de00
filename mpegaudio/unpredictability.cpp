#include "mpegaudio/unpredictability.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "mpegaudio/lanes.h"

namespace vantorm {

namespace {

// A total is 0 (and then so is the distance, and c is 0) or far above the smallest normal
// double, since every magnitude is a square root of a double.
constexpr double kSmallest = std::numeric_limits<double>::min();

// Line k alone.
[[gnu::always_inline]] inline void Line(const UnpredictabilityLines& l, int k, double* c) {
    const double predicted = 2 * l.r1[k] - l.r2[k];
    const double doubleCos = l.c1[k] * l.c1[k] - l.s1[k] * l.s1[k];
    const double doubleSin = 2 * l.c1[k] * l.s1[k];
    const double predictedCos = doubleCos * l.c2[k] + doubleSin * l.s2[k];
    const double predictedSin = doubleSin * l.c2[k] - doubleCos * l.s2[k];
    const double d1 = l.r[k] * l.cosPhase[k] - predicted * predictedCos;
    const double d2 = l.r[k] * l.sinPhase[k] - predicted * predictedSin;
    const double distance = d1 * d1 + d2 * d2;
    const double total = l.r[k] + std::abs(predicted);
    c[k] = std::sqrt(distance) / std::max(total, kSmallest);
    l.r2[k] = l.r[k];
    l.c2[k] = l.cosPhase[k];
    l.s2[k] = l.sinPhase[k];
}

// A vector of lines at a time, then the last lines alone, each with the same expression.
template <typename V>
[[gnu::always_inline]] inline void UnpredictabilityWith(const UnpredictabilityLines& l, int count, double* __restrict c) {
    constexpr int kWidth = kWidthOf<V>;
    const double* __restrict r1 = l.r1;
    const double* __restrict c1 = l.c1;
    const double* __restrict s1 = l.s1;
    double* __restrict r2 = l.r2;
    double* __restrict c2 = l.c2;
    double* __restrict s2 = l.s2;
    int k = 0;
    for (; k + kWidth <= count; k += kWidth) {
        const V r1k = LoadVector<V>(r1 + k), r2k = LoadVector<V>(r2 + k);
        const V c1k = LoadVector<V>(c1 + k), c2k = LoadVector<V>(c2 + k);
        const V s1k = LoadVector<V>(s1 + k), s2k = LoadVector<V>(s2 + k);
        const V rk = LoadVector<V>(l.r + k), cosk = LoadVector<V>(l.cosPhase + k), sink = LoadVector<V>(l.sinPhase + k);
        const V predicted = 2 * r1k - r2k;
        const V doubleCos = c1k * c1k - s1k * s1k;
        const V doubleSin = 2 * c1k * s1k;
        const V predictedCos = doubleCos * c2k + doubleSin * s2k;
        const V predictedSin = doubleSin * c2k - doubleCos * s2k;
        const V d1 = rk * cosk - predicted * predictedCos;
        const V d2 = rk * sink - predicted * predictedSin;
        const V distance = d1 * d1 + d2 * d2;
        const V total = rk + AbsVector(predicted);
        const V divisor = total < kSmallest ? V{} + kSmallest : total;  // std::max(total, kSmallest)
        StoreVector(c + k, SqrtVector(distance) / divisor);
        StoreVector(r2 + k, rk);
        StoreVector(c2 + k, cosk);
        StoreVector(s2 + k, sink);
    }
    for (; k < count; ++k) Line(l, k, c);
}

__attribute__((target("avx512f"))) void UnpredictabilityAvx512(const UnpredictabilityLines& lines, int count, double* c) {
    UnpredictabilityWith<EightLanes>(lines, count, c);
}

__attribute__((target("avx2"))) void UnpredictabilityAvx2(const UnpredictabilityLines& lines, int count, double* c) {
    UnpredictabilityWith<Lanes>(lines, count, c);
}

void UnpredictabilitySse2(const UnpredictabilityLines& lines, int count, double* c) {
    UnpredictabilityWith<TwoLanes>(lines, count, c);
}

}  // namespace

void Unpredictability(VectorIsa isa, const UnpredictabilityLines& lines, int count, double* c) {
    VariantFor(isa, UnpredictabilityAvx512, UnpredictabilityAvx2, UnpredictabilitySse2)(lines, count, c);
}

void ReferenceUnpredictability(const UnpredictabilityLines& lines, int count, double* c) {
    for (int k = 0; k < count; ++k) Line(lines, k, c);
}

}  // namespace vantorm
