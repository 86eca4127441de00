#include "mpegvideo/motion_measures.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "mpegvideo/spiral_walk.h"

namespace vantorm {

namespace {

constexpr int kBlockWidth = 16;

// The interpolated prediction sample at p for half-pel flags hx, hy.
inline int Predicted(const std::uint8_t* p, int stride, int hx, int hy) {
    if (hx && hy) return (p[0] + p[1] + p[stride] + p[stride + 1] + 2) >> 2;
    if (hx) return (p[0] + p[1] + 1) >> 1;
    if (hy) return (p[0] + p[stride] + 1) >> 1;
    return p[0];
}

// One row of an interpolated prediction.
inline void PredictRow(const std::uint8_t* reference, int stride, int hx, int hy, int* row) {
    for (int x = 0; x < kBlockWidth; ++x) row[x] = Predicted(reference + x, stride, hx, hy);
}

// Bidirectional measures: each row of the two predictions, then their rounded average.
template <bool kSquares>
int BidirectionalRows(const std::uint8_t* forward, const std::uint8_t* backward, const std::uint8_t* current,
                      int stride, int hxf, int hyf, int hxb, int hyb, int h) {
    int sum = 0;
    int f[kBlockWidth], b[kBlockWidth];
    for (int row = 0; row < h; ++row) {
        PredictRow(forward, stride, hxf, hyf, f);
        PredictRow(backward, stride, hxb, hyb, b);
        for (int x = 0; x < kBlockWidth; ++x) {
            const int d = ((f[x] + b[x] + 1) >> 1) - current[x];
            sum += kSquares ? d * d : std::abs(d);
        }
        forward += stride;
        backward += stride;
        current += stride;
    }
    return sum;
}

}  // namespace

int SadHalfPel(const std::uint8_t* reference, const std::uint8_t* current, int stride, int hx,
               int hy, int h, int limit) {
    int sum = 0;
    for (int row = 0; row < h; ++row) {
        for (int x = 0; x < kBlockWidth; ++x)
            sum += std::abs(Predicted(reference + x, stride, hx, hy) - current[x]);
        if (sum >= limit) break;
        reference += stride;
        current += stride;
    }
    return sum;
}

int SseHalfPel(const std::uint8_t* reference, const std::uint8_t* current, int stride, int hx,
               int hy, int h) {
    int sum = 0;
    for (int row = 0; row < h; ++row) {
        for (int x = 0; x < kBlockWidth; ++x) {
            const int d = Predicted(reference + x, stride, hx, hy) - current[x];
            sum += d * d;
        }
        reference += stride;
        current += stride;
    }
    return sum;
}

int BidirectionalSad(const std::uint8_t* forward, const std::uint8_t* backward,
                     const std::uint8_t* current, int stride, int hxf, int hyf, int hxb, int hyb,
                     int h) {
    return BidirectionalRows<false>(forward, backward, current, stride, hxf, hyf, hxb, hyb, h);
}

int BidirectionalSse(const std::uint8_t* forward, const std::uint8_t* backward,
                     const std::uint8_t* current, int stride, int hxf, int hyf, int hxb, int hyb,
                     int h) {
    return BidirectionalRows<true>(forward, backward, current, stride, hxf, hyf, hxb, hyb, h);
}

void PredictionSses(const std::uint8_t* forward, const std::uint8_t* backward, const std::uint8_t* current, int stride,
                    int hxf, int hyf, int hxb, int hyb, int h, int* sses) {
    PredictionSsesWith<SseHalfPel, BidirectionalSse>(forward, backward, current, stride, hxf, hyf, hxb, hyb, h, sses);
}

int Variance16x16(const std::uint8_t* current, int stride) {
    int sum = 0;
    int squares = 0;
    for (int row = 0; row < 16; ++row) {
        for (int x = 0; x < 16; ++x) {
            sum += current[x];
            squares += current[x] * current[x];
        }
        current += stride;
    }
    // The square of the sum (up to 65280^2) needs more than 32 bits.
    return squares - static_cast<int>((static_cast<std::int64_t>(sum) * sum) >> 8);
}

int ReducedSad4x4(const std::uint8_t* a, const std::uint8_t* b, int stride) {
    int sum = 0;
    for (int row = 0; row < 4; ++row) {
        for (int x = 0; x < 4; ++x) sum += std::abs(a[x] - b[x]);
        a += stride;
        b += stride;
    }
    return sum;
}

void SadGrid(const std::uint8_t* reference, const std::uint8_t* current, int stride, int h, int columns,
             int rows, int* sads) {
    // Full-pel positions need no interpolation: a straight sum the compiler can vectorise.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const std::uint8_t* p = reference + static_cast<std::ptrdiff_t>(r) * stride + c;
            const std::uint8_t* q = current;
            int sum = 0;
            for (int row = 0; row < h; ++row, p += stride, q += stride)
                for (int x = 0; x < kBlockWidth; ++x) sum += std::abs(p[x] - q[x]);
            sads[r * columns + c] = sum;
        }
}

void SadHalfPelNeighbourhood(const std::uint8_t* reference, const std::uint8_t* current, int stride, int h,
                             int xFirst, int xLast, int yFirst, int yLast, int* sads) {
    for (int oy = yFirst; oy <= yLast; ++oy)
        for (int ox = xFirst; ox <= xLast; ++ox) {
            // Offset -1 is the half-pel between the sample before and this one.
            const std::uint8_t* p = reference + static_cast<std::ptrdiff_t>(oy >> 1) * stride + (ox >> 1);
            sads[3 * (oy + 1) + ox + 1] = SadHalfPel(p, current, stride, ox & 1, oy & 1, h, 65536);
        }
}

void ReducedSadGrid(const std::uint8_t* reference, const std::uint8_t* block, int stride, int columns, int rows,
                    int* sads, int sadsStride) {
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            sads[r * sadsStride + c] = ReducedSad4x4(reference + static_cast<std::ptrdiff_t>(r) * stride + c, block, stride);
}

int SmallestKey(const int* values, std::ptrdiff_t valuesStride, const std::uint16_t* places,
                std::ptrdiff_t placesStride, int columns, int rows, int fromPlace, int key) {
    for (int r = 0; r < rows; ++r, values += valuesStride, places += placesStride)
        for (int c = 0; c < columns; ++c)
            key = std::min(key, places[c] >= fromPlace ? values[c] << 10 | places[c] : INT_MAX);
    return key;
}

void SmallestKeysBelow(const int* values, std::ptrdiff_t valuesStride, const std::uint16_t* places,
                       std::ptrdiff_t placesStride, int columns, int rows, const int* placeLimits, int* keys) {
    for (int i = 0; i < kReducedKeyCount; ++i) keys[i] = INT_MAX;
    for (int r = 0; r < rows; ++r, values += valuesStride, places += placesStride)
        for (int c = 0; c < columns; ++c)
            for (int i = 0; i < kReducedKeyCount; ++i)
                if (places[c] < placeLimits[i]) keys[i] = std::min(keys[i], values[c] << 10 | places[c]);
}

void ReducedSadGridSmallestKeys(const std::uint8_t* reference, const std::uint8_t* block, int stride, int columns,
                                int rows, const std::uint16_t* places, std::ptrdiff_t placesStride,
                                const int* placeLimits, int* keys) {
    ReducedSadGridSmallestKeysWith<ReducedSadGrid>(reference, block, stride, columns, rows, places, placesStride,
                                                   placeLimits, keys);
}

void ReducedRingKeys(const std::uint8_t* reference, const std::uint8_t* block, int stride, int* keys) {
    ReducedRingKeysWith<ReducedSadGridSmallestKeys>(reference, block, stride, keys);
}

int SadGridSmallestKey(const std::uint8_t* reference, const std::uint8_t* current, int stride) {
    int sads[81];
    SadGrid(reference, current, stride, 16, 9, 9, sads);
    return SmallestKey(sads, 9, SpiralPlaces(-4, -4), kTabledSide, 9, 9, 0, INT_MAX);
}

void ReduceImage(const std::uint8_t* luma, int lumaStride, int reducedWidth, int reducedHeight,
                 std::uint8_t* reduced, int reducedStride) {
    for (int y = 0; y < reducedHeight; ++y) {
        const std::uint8_t* rows = luma + static_cast<std::ptrdiff_t>(4 * y) * lumaStride;
        for (int x = 0; x < reducedWidth; ++x) {
            int sum = 8;
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i) sum += rows[j * lumaStride + 4 * x + i];
            reduced[x] = static_cast<std::uint8_t>(sum >> 4);
        }
        reduced += reducedStride;
    }
}

}  // namespace vantorm
