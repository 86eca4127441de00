#include "mpegvideo/forward_dct.h"

#include <array>
#include <cmath>
#include <numbers>

#include "mpegvideo/dct_passes.h"

namespace vantorm {

namespace {

// s(k) = sqrt(2) cos(k pi / 16), s(0) = 1: the output scale of the Arai-Agui-Nakajima transform.
const std::array<double, 64>& AanOutputScale() {
    static const std::array<double, 64> scale = [] {
        std::array<double, 8> s{};
        s[0] = 1.0;
        for (int k = 1; k < 8; ++k) s[k] = std::sqrt(2.0) * std::cos(k * std::numbers::pi / 16.0);
        std::array<double, 64> table{};
        for (int v = 0; v < 8; ++v)
            for (int u = 0; u < 8; ++u) table[v * 8 + u] = 1.0 / (8.0 * s[u] * s[v]);
        return table;
    }();
    return scale;
}

void AanPass(double* x, int step) {
    const double kC4 = 0.707106781186547524;       // cos(4 pi / 16)
    const double kC6 = 0.382683432365089772;       // cos(6 pi / 16)
    const double kC2MinusC6 = 0.541196100146196984;
    const double kC2PlusC6 = 1.306562964876376527;

    const double t0 = x[0] + x[7 * step], t7 = x[0] - x[7 * step];
    const double t1 = x[step] + x[6 * step], t6 = x[step] - x[6 * step];
    const double t2 = x[2 * step] + x[5 * step], t5 = x[2 * step] - x[5 * step];
    const double t3 = x[3 * step] + x[4 * step], t4 = x[3 * step] - x[4 * step];

    const double t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;
    x[0] = t10 + t11;
    x[4 * step] = t10 - t11;
    const double even = (t12 + t13) * kC4;
    x[2 * step] = t13 + even;
    x[6 * step] = t13 - even;

    const double o10 = t4 + t5, o11 = t5 + t6, o12 = t6 + t7;
    const double z5 = (o10 - o12) * kC6;
    const double z2 = kC2MinusC6 * o10 + z5;
    const double z4 = kC2PlusC6 * o12 + z5;
    const double z3 = o11 * kC4;
    const double z11 = t7 + z3, z13 = t7 - z3;
    x[5 * step] = z13 + z2;
    x[3 * step] = z13 - z2;
    x[step] = z11 + z4;
    x[7 * step] = z11 - z4;
}

}  // namespace

void ForwardDct(std::int16_t* block) {
    int data[64];
    for (int i = 0; i < 64; ++i) data[i] = block[i];
    for (int row = 0; row < 8; ++row)
        dct_passes::ForwardPass<false, int>([&data, row](int i) -> int& { return data[8 * row + i]; });
    for (int column = 0; column < 8; ++column)
        dct_passes::ForwardPass<true, int>([&data, column](int i) -> int& { return data[8 * i + column]; });
    for (int i = 0; i < 64; ++i) block[i] = static_cast<std::int16_t>((data[i] + 4) >> 3);
}

void PreciseForwardDct(std::int16_t* block) {
    double data[64];
    for (int i = 0; i < 64; ++i) data[i] = block[i];
    for (int row = 0; row < 8; ++row) AanPass(data + 8 * row, 1);
    for (int column = 0; column < 8; ++column) AanPass(data + column, 8);
    const std::array<double, 64>& scale = AanOutputScale();
    for (int i = 0; i < 64; ++i)
        block[i] = static_cast<std::int16_t>(std::floor(data[i] * scale[i] + 0.499999));
}

}  // namespace vantorm
