#include "mpegvideo/colour_conversion.h"

#include <cmath>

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

// The 12-tap halving filter around samples 2i and 2i + 1 (MPEG-1 horizontal, progressive vertical).
template <typename Sample>
int HalvingFilter12(Sample x, int i) {
    return 5 * (x(2 * i - 5) + x(2 * i + 6)) + 11 * (x(2 * i - 4) + x(2 * i + 5)) -
           21 * (x(2 * i - 3) + x(2 * i + 4)) - 37 * (x(2 * i - 2) + x(2 * i + 3)) +
           70 * (x(2 * i - 1) + x(2 * i + 2)) + 228 * (x(2 * i) + x(2 * i + 1)) + 256;
}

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
    // Outputs whose taps reach past either end of the row take the edge samples; the others
    // (2i - 5 >= 0 and 2i + 6 < width) read the row directly.
    const int firstInterior = 3, endInterior = (width - 6) / 2;
    for (int row = 0; row < rows; ++row) {
        const std::uint8_t* line = source;
        const auto clamped = [line, width](int k) { return static_cast<int>(line[Clamp(k, width)]); };
        const auto direct = [line](int k) { return static_cast<int>(line[k]); };
        const auto filter = [mpeg1Taps](auto x, int i) {
            if (mpeg1Taps) return HalvingFilter12(x, i);
            const int c = 2 * i;
            return 22 * (x(c - 5) + x(c + 5)) - 52 * (x(c - 3) + x(c + 3)) + 159 * (x(c - 1) + x(c + 1)) +
                   256 * x(c) + 256;
        };
        for (int i = 0; i < width / 2; ++i) {
            const bool interior = i >= firstInterior && i < endInterior;
            destination[i] = ClipSample((interior ? filter(direct, i) : filter(clamped, i)) >> 9);
        }
        source += sourceStride;
        destination += destinationStride;
    }
}

namespace {

// Output row = sum of weight * row over the given rows, for every column.
template <int kTaps>
void WeightedRows(const std::uint8_t* const (&rows)[kTaps], const int (&weights)[kTaps], int width,
                  std::uint8_t* out) {
    for (int column = 0; column < width; ++column) {
        int sum = 256;
        for (int t = 0; t < kTaps; ++t) sum += weights[t] * rows[t][column];
        out[column] = ClipSample(sum >> 9);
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
