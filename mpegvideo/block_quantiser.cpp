/*
 * Turns 64 DCT coefficients into quantised levels and back with integer arithmetic, and maps
 * quantiser scale values to and from their codes. The plain intra and dequantising loops define
 * the results the SIMD routines must reproduce, so a change to rounding or limits here has to be
 * made there too. Dequantising runs in a fixed order: scale, make odd for MPEG-1, clip, then for
 * MPEG-2 adjust the parity of the finished block. No state is kept between calls.
 */
#include "mpegvideo/block_quantiser.h"

#include <cstdlib>

namespace vantorm {

namespace {

constexpr int kMinCoefficient = -2048;
constexpr int kMaxCoefficient = 2047;

int ClipCoefficient(int v) {
    return v < kMinCoefficient ? kMinCoefficient : (v > kMaxCoefficient ? kMaxCoefficient : v);
}

int Sign(int v) { return (v > 0) - (v < 0); }

// MPEG-1 reconstruction: an even non-zero value moves one step towards zero.
int MakeOddTowardsZero(int v) { return (v & 1) == 0 && v != 0 ? v - Sign(v) : v; }

// MPEG-2 mismatch control: when the sum of all coefficients is even, the last one changes parity.
void ControlMismatch(std::int16_t* coefficients) {
    int sum = 0;
    for (int i = 0; i < 64; ++i) sum += coefficients[i];
    // Flipping the lowest bit moves the value by one and cannot leave the clipped range: 2047
    // becomes 2046 and -2048 becomes -2047. The sum includes the DC, so coefficients[0] must be
    // final before this runs.
    if ((sum & 1) == 0) coefficients[63] = static_cast<std::int16_t>(coefficients[63] ^ 1);
}

// For each requested non-linear scale k = 0..112, the quantiser_scale_code chosen for it.
constexpr std::array<std::uint8_t, 113> kRequestToNonLinearCode = [] {
    std::array<std::uint8_t, 113> map{};
    // Codes from 8 on repeat; their counts follow the widening steps of the non-linear scale.
    constexpr int kRepeats[32] = {1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2,
                                  3, 3, 4, 4, 4, 4, 4, 4, 7, 7, 8, 8, 7, 10, 7, 5};
    // The counts must add up to 113, one entry for each request 0..112. For example, code 17
    // (scale 28) takes k = 27..29 and code 18 (scale 32) takes k = 30..33.
    int k = 0;
    for (int code = 0; code < 32; ++code)
        for (int i = 0; i < kRepeats[code]; ++i) map[k++] = static_cast<std::uint8_t>(code);
    return map;
}();

}  // namespace

// The values must rise with the index, because NextQuantiserScale takes the first entry above its
// argument.
const std::array<std::uint8_t, 32> kNonLinearQuantiserScale = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 16, 18,  20,  22,
    24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 104, 112};

int MaxLevel(VideoSyntax syntax) { return syntax == VideoSyntax::Mpeg1 ? 255 : 2047; }

bool QuantiseIntraBlockPlain(const std::int16_t* coefficients, std::int16_t* levels,
                             const QuantiserMatrix& intraMatrix, int mquant, int intra_dc_precision,
                             VideoSyntax syntax) {
    const int step = 8 >> intra_dc_precision;
    const int dc = coefficients[0];
    // Division truncates, so half a step is added to the magnitude and the sign restored after.
    // With step 8, 20 gives 24 / 8 = 3 and -20 gives -3.
    levels[0] = static_cast<std::int16_t>(dc >= 0 ? (dc + step / 2) / step
                                                  : -((step / 2 - dc) / step));
    // Roughly three quarters of mquant against a divisor of 2 * mquant, so a fraction rounds up
    // from about 5/8, not 1/2. With c = 100, w = 16 and mquant = 8, y is 3208 / 16 = 200, then
    // (200 + 6) / 16 = 12, although the exact quotient is 12.5.
    const int rounding = (3 * mquant + 2) >> 2;
    const int limit = MaxLevel(syntax);
    bool large = false;
    for (int i = 1; i < 64; ++i) {
        const int c = coefficients[i];
        const int w = intraMatrix.values[i];
        int y = (32 * std::abs(c) + w / 2) / w;
        y = (y + rounding) / (2 * mquant);
        // Tested before limiting, so MPEG-2 levels 256..2047 stay as they are but still mark the
        // block as large.
        if (y >= 256) {
            large = true;
            if (y > limit) y = limit;
            if (syntax == VideoSyntax::Mpeg1) y = 255;
        }
        levels[i] = static_cast<std::int16_t>(c < 0 ? -y : y);
    }
    return large;
}

bool QuantiseNonIntraBlock(const std::int16_t* coefficients, std::int16_t* levels,
                           const QuantiserMatrix& nonIntraMatrix, int mquant, VideoSyntax syntax) {
    const int limit = MaxLevel(syntax);
    bool nonZero = false;
    for (int i = 0; i < 64; ++i) {
        const int c = coefficients[i];
        const int w = nonIntraMatrix.values[i];
        // No rounding term beyond w / 2 is added, which leaves a dead zone around zero. With w =
        // 16 and mquant = 8 the divisor is 256: |c| = 7 gives 232 / 256 = 0 and |c| = 8 gives 264
        // / 256 = 1.
        int y = (32 * std::abs(c) + w / 2) / (2 * w * mquant);
        if (y > limit) y = limit;
        nonZero |= y != 0;
        levels[i] = static_cast<std::int16_t>(c < 0 ? -y : y);
    }
    return nonZero;
}

void DequantiseIntraBlockPlain(const std::int16_t* levels, std::int16_t* coefficients,
                               const QuantiserMatrix& intraMatrix, int mquant, int intra_dc_precision,
                               VideoSyntax syntax) {
    const bool mpeg1 = syntax == VideoSyntax::Mpeg1;
    // The DC uses neither matrix nor mquant and is not clipped. MPEG-1 multiplies by 8 whatever
    // the precision, which matches levels quantised at precision 0.
    coefficients[0] = static_cast<std::int16_t>(levels[0] * (1 << (mpeg1 ? 3 : 3 - intra_dc_precision)));
    for (int i = 1; i < 64; ++i) {
        int v = levels[i] * intraMatrix.values[i] * mquant / 16;
        // Must come before the clip: -2050 becomes -2049 and then -2048, whereas clipping first
        // would end at -2047.
        if (mpeg1) v = MakeOddTowardsZero(v);
        coefficients[i] = static_cast<std::int16_t>(ClipCoefficient(v));
    }
    if (!mpeg1) ControlMismatch(coefficients);
}

void DequantiseNonIntraBlockPlain(const std::int16_t* levels, std::int16_t* coefficients,
                                  const QuantiserMatrix& nonIntraMatrix, int mquant, VideoSyntax syntax) {
    // A zero level gives zero through the same arithmetic, so every coefficient takes one
    // branch-free path (which the compiler runs on several at once).
    const bool mpeg1 = syntax == VideoSyntax::Mpeg1;
    const auto rebuild = [&](auto makeOdd) {
        for (int i = 0; i < 64; ++i) {
            const int level = levels[i];
            // The extra half level places the result mid-interval: level 1 with w = 16 and mquant
            // = 8 gives 3 * 128 / 32 = 12, between 8 and 16. MPEG-1 then makes it 11.
            const int v = makeOdd((2 * level + Sign(level)) * nonIntraMatrix.values[i] * mquant / 32);
            coefficients[i] = static_cast<std::int16_t>(ClipCoefficient(v));
        }
    };
    if (mpeg1) {
        rebuild([](int v) { return MakeOddTowardsZero(v); });
    } else {
        rebuild([](int v) { return v; });
        ControlMismatch(coefficients);
    }
}

int QuantiserScaleCode(int mquant, int q_scale_type) {
    if (!q_scale_type) return mquant / 2;
    for (int code = 1; code < 32; ++code)
        if (kNonLinearQuantiserScale[code] == mquant) return code;
    return 0;
}

int QuantiserScaleValue(int quantiser_scale_code, int q_scale_type) {
    // Keeps the table index in range; 0 tells the caller that the code has no scale.
    if (quantiser_scale_code < 1 || quantiser_scale_code > 31) return 0;
    return q_scale_type ? kNonLinearQuantiserScale[quantiser_scale_code] : 2 * quantiser_scale_code;
}

int NonLinearScaleForRequest(int k) {
    if (k < 1) k = 1;
    if (k > 112) k = 112;
    return kNonLinearQuantiserScale[kRequestToNonLinearCode[k]];
}

int NextQuantiserScale(int mquant, int q_scale_type) {
    if (!q_scale_type) return mquant + 2 > 62 ? 62 : mquant + 2;
    // mquant need not be a table value: 25 gives 28. At 112 the result equals the input, so a
    // caller stepping upwards must stop when the value no longer grows.
    for (int code = 1; code < 32; ++code)
        if (kNonLinearQuantiserScale[code] > mquant) return kNonLinearQuantiserScale[code];
    return 112;
}

}  // namespace vantorm
