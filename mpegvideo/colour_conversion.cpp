#include "mpegvideo/colour_conversion.h"

#include <cmath>
#include <vector>

#include "mpegvideo/prediction_blocks.h"

namespace vantorm {

namespace {

constexpr ColourCoefficients kBt709 = {
    {6963, 23442, 2363}, {-3768, -12648, 16384}, {16384, -14877, -1507},
    {0.2125, 0.7154, 0.0721}, {-0.115, -0.386, 0.5}, {0.5, -0.454, -0.046}};
constexpr ColourCoefficients kBt601 = {
    {9798, 19235, 3736}, {-5538, -10846, 16384}, {16384, -13730, -2654},
    {0.299, 0.587, 0.114}, {-0.169, -0.331, 0.5}, {0.5, -0.419, -0.081}};
constexpr ColourCoefficients kFcc = {
    {9830, 19333, 3604}, {-5538, -10846, 16384}, {16384, -13795, -2589},
    {0.3, 0.59, 0.11}, {-0.169, -0.331, 0.5}, {0.5, -0.421, -0.079}};
constexpr ColourCoefficients kSmpte240 = {
    {6947, 22970, 2851}, {-3801, -12583, 16384}, {16384, -14582, -1802},
    {0.212, 0.701, 0.087}, {-0.116, -0.384, 0.5}, {0.5, -0.445, -0.055}};

// 16.5 and 128.5 in units of 1/32768: the offsets of Y and of Cb, Cr with rounding folded in.
constexpr int kLumaOffset = 540672;
constexpr int kChromaOffset = 4210688;

inline int WeightedSum(const int* k, int r, int g, int b) { return k[0] * r + k[1] * g + k[2] * b; }
inline double WeightedSum(const double* k, int r, int g, int b) { return k[0] * r + k[1] * g + k[2] * b; }

// Sample index i limited to 0..count - 1.
inline int Clamp(int i, int count) { return i < 0 ? 0 : (i >= count ? count - 1 : i); }

}  // namespace

const ColourCoefficients& ColourCoefficientsFor(int matrix_coefficients) {
    switch (matrix_coefficients) {
        case 1: return kBt709;
        case 4: return kFcc;
        case 7: return kSmpte240;
        default: return kBt601;
    }
}

void ConvertRowToYCbCr(const std::uint8_t* bgra, int pixels, const ColourCoefficients& matrix,
                       std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr) {
    for (int i = 0; i < pixels; ++i, bgra += 4) {
        const int b = bgra[0], g = bgra[1], r = bgra[2];
        y[i] = static_cast<std::uint8_t>((((WeightedSum(matrix.y, r, g, b) * 219) >> 8) + kLumaOffset) >> 15);
        cb[i] = static_cast<std::uint8_t>((((WeightedSum(matrix.cb, r, g, b) * 224) >> 8) + kChromaOffset) >> 15);
        cr[i] = static_cast<std::uint8_t>((((WeightedSum(matrix.cr, r, g, b) * 224) >> 8) + kChromaOffset) >> 15);
    }
}

void ConvertRowToYCbCrPrecise(const std::uint8_t* bgra, int pixels,
                              const ColourCoefficients& matrix, std::uint8_t* y, std::uint8_t* cb,
                              std::uint8_t* cr) {
    for (int i = 0; i < pixels; ++i, bgra += 4) {
        const int b = bgra[0], g = bgra[1], r = bgra[2];
        y[i] = static_cast<std::uint8_t>(std::trunc(WeightedSum(matrix.yPrecise, r, g, b) * 0.85546875 + 16.5));
        cb[i] = static_cast<std::uint8_t>(std::trunc(WeightedSum(matrix.cbPrecise, r, g, b) * 0.875 + 128.5));
        cr[i] = static_cast<std::uint8_t>(std::trunc(WeightedSum(matrix.crPrecise, r, g, b) * 0.875 + 128.5));
    }
}

void FilterChromaHorizontal(const std::uint8_t* source, int sourceStride, int width, int rows,
                            std::uint8_t* destination, int destinationStride, bool mpeg1Taps) {
    // Each row is split into its even and odd samples, with the edge samples repeated three places
    // beyond both ends; every tap of output i is then a fixed offset from i in one of the two
    // halves, so one straight loop (which the compiler runs on many outputs at once) serves the
    // whole row, the ends included.
    const int outputs = width / 2;
    constexpr int kMargin = 3;
    std::vector<std::int16_t> evenStore(outputs + 2 * kMargin), oddStore(outputs + 2 * kMargin);
    const std::int16_t* even = evenStore.data() + kMargin;  // even[j] = x(2j)
    const std::int16_t* odd = oddStore.data() + kMargin;    // odd[j] = x(2j + 1)
    for (int row = 0; row < rows; ++row) {
        const auto split = [&](int j, int first, int second) {
            evenStore[j + kMargin] = source[first];
            oddStore[j + kMargin] = source[second];
        };
        for (int j = -kMargin; j < 0; ++j) split(j, Clamp(2 * j, width), Clamp(2 * j + 1, width));
        for (int j = 0; j < outputs; ++j) split(j, 2 * j, 2 * j + 1);
        for (int j = outputs; j < outputs + kMargin; ++j) split(j, Clamp(2 * j, width), Clamp(2 * j + 1, width));
        if (mpeg1Taps) {
            for (int i = 0; i < outputs; ++i) {
                const int sum = 5 * (odd[i - 3] + even[i + 3]) + 11 * (even[i - 2] + odd[i + 2]) -
                                21 * (odd[i - 2] + even[i + 2]) - 37 * (even[i - 1] + odd[i + 1]) +
                                70 * (odd[i - 1] + even[i + 1]) + 228 * (even[i] + odd[i]) + 256;
                destination[i] = ClipSample(sum >> 9);
            }
        } else {
            for (int i = 0; i < outputs; ++i) {
                const int sum = 22 * (odd[i - 3] + odd[i + 2]) - 52 * (odd[i - 2] + odd[i + 1]) +
                                159 * (odd[i - 1] + odd[i]) + 256 * even[i] + 256;
                destination[i] = ClipSample(sum >> 9);
            }
        }
        source += sourceStride;
        destination += destinationStride;
    }
}

namespace {

// Output row = sum of weight * row over the given rows, for every column. The sums of a stretch
// of columns are built tap by tap in a local array, which lets the compiler work on many columns
// at once.
template <int kTaps>
void WeightedRows(const std::uint8_t* const (&rows)[kTaps], const int (&weights)[kTaps], int width,
                  std::uint8_t* out) {
    constexpr int kStretch = 256;
    for (int start = 0; start < width; start += kStretch) {
        const int count = width - start < kStretch ? width - start : kStretch;
        int sums[kStretch];
        for (int column = 0; column < count; ++column) sums[column] = 256 + weights[0] * rows[0][start + column];
        for (int t = 1; t < kTaps; ++t) {
            const int weight = weights[t];
            const std::uint8_t* row = rows[t] + start;
            for (int column = 0; column < count; ++column) sums[column] += weight * row[column];
        }
        for (int column = 0; column < count; ++column) out[start + column] = ClipSample(sums[column] >> 9);
    }
}

}  // namespace

void FilterChromaVertical(const std::uint8_t* source, int sourceStride, int width, int height,
                          std::uint8_t* destination, int destinationStride, bool progressive_frame) {
    // Row k of the plane, the index limited to first..last.
    const auto row = [source, sourceStride](int k, int first, int last) {
        return source + static_cast<std::ptrdiff_t>(k < first ? first : (k > last ? last : k)) * sourceStride;
    };
    const auto output = [destination, destinationStride](int i) {
        return destination + static_cast<std::ptrdiff_t>(i) * destinationStride;
    };
    if (progressive_frame) {
        static constexpr int kWeights[12] = {5, 5, 11, 11, -21, -21, -37, -37, 70, 70, 228, 228};
        static constexpr int kOffsets[12] = {-5, 6, -4, 5, -3, 4, -2, 3, -1, 2, 0, 1};
        for (int i = 0; i < height / 2; ++i) {
            const std::uint8_t* rows[12];
            for (int t = 0; t < 12; ++t) rows[t] = row(2 * i + kOffsets[t], 0, height - 1);
            WeightedRows(rows, kWeights, width, output(i));
        }
        return;
    }
    // Each field on its own: the top field's rows are even, the bottom field's odd.
    static constexpr int kTopWeights[12] = {8, 5, -30, -18, 113, 242, 192, 35, -38, -10, 11, 2};
    static constexpr int kBottomWeights[12] = {2, 11, -10, -38, 35, 192, 242, 113, -18, -30, 5, 8};
    for (int j = 0; j < height; j += 4) {
        const std::uint8_t* top[12];
        const std::uint8_t* bottom[12];
        for (int t = 0; t < 12; ++t) {
            top[t] = row(j - 10 + 2 * t, 0, height - 2);
            bottom[t] = row(j - 9 + 2 * t, 1, height - 1);
        }
        WeightedRows(top, kTopWeights, width, output(j / 2));
        WeightedRows(bottom, kBottomWeights, width, output(j / 2 + 1));
    }
}

}  // namespace vantorm
