#include "mpegvideo/prediction.h"

#include <array>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "mpegvideo/field_dual_prime.h"
#include "mpegvideo/field_motion.h"

namespace vantorm {

namespace {

// The rows of one prediction rectangle for fixed half-pel flags, averaging mode and (when not 0)
// width, so that the compiler turns each case into straight vector code. The prediction never
// shares memory with its reference.
template <int kHx, int kHy, bool kAverage, int kWidth>
void PredictRows(const std::uint8_t* __restrict s, int stride, int w, int h, std::uint8_t* __restrict d) {
    const int width = kWidth != 0 ? kWidth : w;
    for (int row = 0; row < h; ++row, s += stride, d += stride) {
        for (int col = 0; col < width; ++col) {
            int v;
            if constexpr (!kHx && !kHy)
                v = s[col];
            else if constexpr (!kHy)
                v = (s[col] + s[col + 1] + 1) >> 1;
            else if constexpr (!kHx)
                v = (s[col] + s[col + stride] + 1) >> 1;
            else
                v = (s[col] + s[col + 1] + s[col + stride] + s[col + stride + 1] + 2) >> 2;
            d[col] = static_cast<std::uint8_t>(kAverage ? (d[col] + v + 1) >> 1 : v);
        }
    }
}

#if defined(__SSE2__)
// Rows of 16 or 8 samples in vector registers. pavgb is (a + b + 1) >> 1 exactly. For the four
// samples of a half-pel in both directions, the average of the two horizontal averages p and q
// rounds up once too often exactly when the sums a + b and c + d are not both even and p + q is
// odd; that bit is taken off, which gives (a + b + c + d + 2) >> 2. No load reaches beyond the
// samples the plain rows read.
template <int kWidth>
__m128i LoadRow(const std::uint8_t* p) {
    if constexpr (kWidth == 16)
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    else
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

template <int kWidth>
void StoreRow(std::uint8_t* p, __m128i v) {
    if constexpr (kWidth == 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    else
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

// The predicted rows of one rectangle, top to bottom, each from the rows of the reference at s
// for fixed half-pel flags; the sums of a row are kept for the row below.
template <int kHx, int kHy, int kWidth>
class HalfPelRows {
public:
    HalfPelRows(const std::uint8_t* s, int stride) : s_(s), stride_(stride) {
        if constexpr (kHy && !kHx) {
            above_ = LoadRow<kWidth>(s_);
        } else if constexpr (kHy) {
            const __m128i left = LoadRow<kWidth>(s_), right = LoadRow<kWidth>(s_ + 1);
            above_ = _mm_avg_epu8(left, right);
            aboveOdd_ = _mm_xor_si128(left, right);
        }
    }
    __m128i Next() {
        if constexpr (!kHy) {
            __m128i v = LoadRow<kWidth>(s_);
            if constexpr (kHx) v = _mm_avg_epu8(v, LoadRow<kWidth>(s_ + 1));
            s_ += stride_;
            return v;
        } else if constexpr (!kHx) {
            s_ += stride_;
            const __m128i below = LoadRow<kWidth>(s_);
            const __m128i v = _mm_avg_epu8(above_, below);
            above_ = below;
            return v;
        } else {
            s_ += stride_;
            const __m128i left = LoadRow<kWidth>(s_), right = LoadRow<kWidth>(s_ + 1);
            const __m128i below = _mm_avg_epu8(left, right), belowOdd = _mm_xor_si128(left, right);
            const __m128i excess = _mm_and_si128(_mm_and_si128(_mm_or_si128(aboveOdd_, belowOdd), _mm_xor_si128(above_, below)),
                                                 _mm_set1_epi8(1));
            const __m128i v = _mm_sub_epi8(_mm_avg_epu8(above_, below), excess);
            above_ = below;
            aboveOdd_ = belowOdd;
            return v;
        }
    }

private:
    const std::uint8_t* s_;
    int stride_;
    __m128i above_ = _mm_setzero_si128(), aboveOdd_ = _mm_setzero_si128();
};

template <int kHx, int kHy, bool kAverage, int kWidth>
void PredictVectorRows(const std::uint8_t* s, int stride, int h, std::uint8_t* d) {
    HalfPelRows<kHx, kHy, kWidth> rows(s, stride);
    for (int row = 0; row < h; ++row, d += stride) {
        __m128i v = rows.Next();
        if constexpr (kAverage) v = _mm_avg_epu8(v, LoadRow<kWidth>(d));
        StoreRow<kWidth>(d, v);
    }
}

// Both directions of a bidirectional rectangle in one pass: the same as predicting forward and
// then averaging the backward prediction into it. kForward and kBackward are hx + 2 * hy.
template <int kWidth, int kForward, int kBackward>
void BidirectionalVectorRows(const std::uint8_t* forward, const std::uint8_t* backward, int stride, int h,
                             std::uint8_t* d) {
    HalfPelRows<kForward & 1, (kForward >> 1), kWidth> forwardRows(forward, stride);
    HalfPelRows<kBackward & 1, (kBackward >> 1), kWidth> backwardRows(backward, stride);
    for (int row = 0; row < h; ++row, d += stride) StoreRow<kWidth>(d, _mm_avg_epu8(forwardRows.Next(), backwardRows.Next()));
}

using BidirectionalRows = void (*)(const std::uint8_t*, const std::uint8_t*, int, int, std::uint8_t*);

// The sixteen pairs of half-pel flags, indexed by forward * 4 + backward.
template <int kWidth, std::size_t... kPairs>
constexpr std::array<BidirectionalRows, 16> BidirectionalTable(std::index_sequence<kPairs...>) {
    return {&BidirectionalVectorRows<kWidth, static_cast<int>(kPairs / 4), static_cast<int>(kPairs % 4)>...};
}
constexpr auto kBidirectional16 = BidirectionalTable<16>(std::make_index_sequence<16>());
constexpr auto kBidirectional8 = BidirectionalTable<8>(std::make_index_sequence<16>());
#endif

// The rows of a rectangle of width 16 (kWidth 16), 8 (kWidth 8) or any other (kWidth 0).
template <int kHx, int kHy, bool kAverage, int kWidth>
void RectangleRows(const std::uint8_t* s, int stride, int w, int h, std::uint8_t* d) {
#if defined(__SSE2__)
    if constexpr (kWidth != 0)
        PredictVectorRows<kHx, kHy, kAverage, kWidth>(s, stride, h, d);
    else
#endif
        PredictRows<kHx, kHy, kAverage, kWidth>(s, stride, w, h, d);
}

using RectangleRowsFunction = void (*)(const std::uint8_t*, int, int, int, std::uint8_t*);

// Every case, indexed by average * 12 + (hx + 2 * hy) * 3 + width class (0 any, 1 eight, 2 sixteen).
template <std::size_t... kCases>
constexpr std::array<RectangleRowsFunction, 24> RectangleTable(std::index_sequence<kCases...>) {
    return {&RectangleRows<static_cast<int>(kCases / 3 % 4 % 2), static_cast<int>(kCases / 3 % 4 / 2), kCases >= 12,
                           static_cast<int>(kCases % 3 == 0 ? 0 : kCases % 3 == 1 ? 8 : 16)>...};
}
constexpr auto kRectangleRows = RectangleTable(std::make_index_sequence<24>());

}  // namespace

void PredictRectangle(const std::uint8_t* plane, int stride, int x, int y, int dx, int dy, int w, int h,
                      std::uint8_t* destination, bool average) {
    const std::uint8_t* s = plane + static_cast<std::ptrdiff_t>(y + (dy >> 1)) * stride + x + (dx >> 1);
    std::uint8_t* d = destination + static_cast<std::ptrdiff_t>(y) * stride + x;
    const int widthClass = w == 16 ? 2 : w == 8 ? 1 : 0;
    kRectangleRows[static_cast<std::size_t>((average ? 12 : 0) + ((dx & 1) + 2 * (dy & 1)) * 3 + widthClass)](s, stride, w,
                                                                                                          h, d);
}

void PredictBidirectionalRectangle(const std::uint8_t* forwardPlane, const std::uint8_t* backwardPlane, int stride,
                                   int x, int y, const int forwardVector[2], const int backwardVector[2], int w, int h,
                                   std::uint8_t* destination) {
#if defined(__SSE2__)
    if (w == 16 || w == 8) {
        const auto source = [&](const std::uint8_t* plane, const int* v) {
            return plane + static_cast<std::ptrdiff_t>(y + (v[1] >> 1)) * stride + x + (v[0] >> 1);
        };
        const auto flags = [](const int* v) { return (v[0] & 1) + 2 * (v[1] & 1); };
        const std::size_t pair = static_cast<std::size_t>(flags(forwardVector) * 4 + flags(backwardVector));
        (w == 16 ? kBidirectional16 : kBidirectional8)[pair](source(forwardPlane, forwardVector),
                                                            source(backwardPlane, backwardVector), stride, h,
                                                            destination + static_cast<std::ptrdiff_t>(y) * stride + x);
        return;
    }
#endif
    PredictRectangle(forwardPlane, stride, x, y, forwardVector[0], forwardVector[1], w, h, destination, false);
    PredictRectangle(backwardPlane, stride, x, y, backwardVector[0], backwardVector[1], w, h, destination, true);
}

namespace {

// Where one macroblock's three components lie in the planes.
struct MacroblockArea {
    int x[3], y[3], w[3], h[3], strides[3];
    MacroblockArea(const VideoGeometry& g, int row, int col) {
        const int cw = g.ChromaMacroblockWidth(), ch = g.ChromaMacroblockHeight();
        for (int c = 0; c < 3; ++c) {
            x[c] = c == 0 ? 16 * col : cw * col;
            y[c] = c == 0 ? 16 * row : ch * row;
            w[c] = c == 0 ? 16 : cw;
            h[c] = c == 0 ? 16 : ch;
            strides[c] = c == 0 ? g.width : g.chroma_width;
        }
    }
};

// The forward and backward vector of one prediction, halved toward zero for chroma where its
// planes are halved.
struct BothVectors {
    int forward[2], backward[2];
    BothVectors(const int (&mv)[2][2], bool halveX, bool halveY)
        : forward{halveX ? mv[0][0] / 2 : mv[0][0], halveY ? mv[0][1] / 2 : mv[0][1]},
          backward{halveX ? mv[1][0] / 2 : mv[1][0], halveY ? mv[1][1] / 2 : mv[1][1]} {}
};

// Rows of 128, each a store of known width where the width is 16 or 8.
template <int kWidth>
void FillRows(std::uint8_t* d, int stride, int w, int h) {
    for (int r = 0; r < h; ++r, d += stride) std::memset(d, 128, static_cast<std::size_t>(kWidth != 0 ? kWidth : w));
}

void FillIntra(const MacroblockArea& a, Picture& prediction) {
    for (int c = 0; c < 3; ++c) {
        std::uint8_t* d = prediction.Plane(c) + static_cast<std::ptrdiff_t>(a.y[c]) * a.strides[c] + a.x[c];
        if (a.w[c] == 16)
            FillRows<16>(d, a.strides[c], 16, a.h[c]);
        else if (a.w[c] == 8)
            FillRows<8>(d, a.strides[c], 8, a.h[c]);
        else
            FillRows<0>(d, a.strides[c], a.w[c], a.h[c]);
    }
}

}  // namespace

// PredictFieldPicture for the macroblock rows firstRow .. endRow - 1.
static void PredictFieldPictureRows(const VideoGeometry& g, const std::vector<MacroblockInfo>& macroblocks,
                                    int parity, const Picture* const forwardFields[2],
                                    const Picture* const backwardFields[2], Picture& prediction, int firstRow,
                                    int endRow) {
    const bool halveX = g.chroma_format != 3, halveY = g.chroma_format == 1;
    for (int row = firstRow; row < endRow; ++row) {
        for (int col = 0; col < g.mb_width; ++col) {
            const MacroblockInfo& mb = macroblocks[static_cast<std::size_t>(row * g.mb_width + col)];
            const MacroblockArea a(g, row, col);
            if (mb.mb_type & kMbIntra) {
                FillIntra(a, prediction);
                continue;
            }
            if (mb.motion_type == kMotionDualPrime) {
                const int* mv = mb.MV[0][0];
                int opposite[2];
                FieldDualPrimeVector(mv, mb.dmvector, parity, opposite);
                for (int pass = 0; pass < 2; ++pass) {
                    const Picture& reference = *forwardFields[pass == 0 ? parity : 1 - parity];
                    const int* vector = pass == 0 ? mv : opposite;
                    for (int c = 0; c < 3; ++c) {
                        const int dx = c == 0 || !halveX ? vector[0] : vector[0] / 2;
                        const int dy = c == 0 || !halveY ? vector[1] : vector[1] / 2;
                        PredictRectangle(reference.Plane(c), a.strides[c], a.x[c], a.y[c], dx, dy, a.w[c], a.h[c],
                                         prediction.Plane(c), pass == 1);
                    }
                }
                continue;
            }
            const bool forward = (mb.mb_type & kMbForward) || !(mb.mb_type & kMbBackward);
            const bool backward = (mb.mb_type & kMbBackward) != 0;
            const int halves = mb.motion_type == kMotion16x8 ? 2 : 1;
            if (forward && backward) {
                // Both directions in one pass, half by half for 16 x 8 prediction.
                for (int half = 0; half < halves; ++half)
                    for (int c = 0; c < 3; ++c) {
                        const BothVectors vectors(mb.MV[half], c != 0 && halveX, c != 0 && halveY);
                        const int h = a.h[c] / halves;
                        PredictBidirectionalRectangle(forwardFields[mb.field_select[half][0]]->Plane(c),
                                                      backwardFields[mb.field_select[half][1]]->Plane(c), a.strides[c],
                                                      a.x[c], a.y[c] + half * h, vectors.forward, vectors.backward, a.w[c], h,
                                                      prediction.Plane(c));
                    }
                continue;
            }
            bool average = false;
            for (int s = 0; s < 2; ++s) {
                if ((s == 0 && !forward) || (s == 1 && !backward)) continue;
                const Picture* const* fields = s == 0 ? forwardFields : backwardFields;
                for (int half = 0; half < halves; ++half) {
                    const Picture& reference = *fields[mb.field_select[half][s]];
                    const int mvx = mb.MV[half][s][0], mvy = mb.MV[half][s][1];
                    for (int c = 0; c < 3; ++c) {
                        const int dx = c == 0 || !halveX ? mvx : mvx / 2;
                        const int dy = c == 0 || !halveY ? mvy : mvy / 2;
                        const int h = a.h[c] / halves;
                        PredictRectangle(reference.Plane(c), a.strides[c], a.x[c], a.y[c] + half * h, dx, dy, a.w[c],
                                         h, prediction.Plane(c), average);
                    }
                }
                average = true;
            }
        }
    }
}

void PredictFieldPicture(const VideoGeometry& g, const std::vector<MacroblockInfo>& macroblocks, int parity,
                         const Picture* const forwardFields[2], const Picture* const backwardFields[2],
                         Picture& prediction, ThreadPool* pool) {
    ParallelFor(pool, g.mb_height, [&](int begin, int end, int) {
        PredictFieldPictureRows(g, macroblocks, parity, forwardFields, backwardFields, prediction, begin, end);
    });
}

// Each macroblock writes only its own area of the prediction.
void PredictRows(const VideoGeometry& g, const std::vector<MacroblockInfo>& macroblocks,
                 const Picture* forwardReference, const Picture* backwardReference, bool topFieldFirst,
                 Picture& prediction, int firstRow, int endRow) {
    const int cw = g.ChromaMacroblockWidth(), ch = g.ChromaMacroblockHeight();
    const bool halveX = g.chroma_format != 3, halveY = g.chroma_format == 1;
    for (int row = firstRow; row < endRow; ++row) {
        for (int col = 0; col < g.mb_width; ++col) {
            const MacroblockInfo& mb = macroblocks[static_cast<std::size_t>(row * g.mb_width + col)];
            const int x[3] = {16 * col, cw * col, cw * col};
            const int y[3] = {16 * row, ch * row, ch * row};
            const int w[3] = {16, cw, cw};
            const int h[3] = {16, ch, ch};
            const int strides[3] = {g.width, g.chroma_width, g.chroma_width};
            if (mb.mb_type & kMbIntra) {
                FillIntra(MacroblockArea(g, row, col), prediction);
                continue;
            }
            // A macroblock without either direction (P, no motion) predicts forward with vector 0.
            const bool forward = (mb.mb_type & kMbForward) || !(mb.mb_type & kMbBackward);
            const bool backward = (mb.mb_type & kMbBackward) != 0;
            if (forward && backward && (mb.motion_type == kMotionFrame || mb.motion_type == kMotionField)) {
                // Both directions in one pass, per field for field motion.
                const bool frame = mb.motion_type == kMotionFrame;
                for (int field = 0; field < (frame ? 1 : 2); ++field)
                    for (int c = 0; c < 3; ++c) {
                        const BothVectors vectors(mb.MV[field], c != 0 && halveX, c != 0 && halveY);
                        const std::ptrdiff_t forwardField = frame ? 0 : mb.field_select[field][0] * strides[c];
                        const std::ptrdiff_t backwardField = frame ? 0 : mb.field_select[field][1] * strides[c];
                        const std::ptrdiff_t ownField = frame ? 0 : field * strides[c];
                        PredictBidirectionalRectangle(forwardReference->Plane(c) + forwardField,
                                                      backwardReference->Plane(c) + backwardField,
                                                      frame ? strides[c] : 2 * strides[c], x[c], frame ? y[c] : y[c] / 2,
                                                      vectors.forward, vectors.backward, w[c], frame ? h[c] : h[c] / 2,
                                                      prediction.Plane(c) + ownField);
                    }
                continue;
            }
            bool average = false;
            for (int s = 0; s < 2; ++s) {
                if ((s == 0 && !forward) || (s == 1 && !backward)) continue;
                const Picture* reference = s == 0 ? forwardReference : backwardReference;
                if (mb.motion_type == kMotionDualPrime) {
                    // Each field: the average of the same-parity prediction and the opposite-parity
                    // one with the derived vector.
                    const int mv[2] = {mb.MV[0][0][0], mb.MV[0][0][1]};
                    int DMV[2][2];
                    DualPrimeVectors(mv, mb.dmvector, topFieldFirst, DMV);
                    for (int field = 0; field < 2; ++field) {
                        for (int pass = 0; pass < 2; ++pass) {
                            const int* vector = pass == 0 ? mv : DMV[field];
                            const int parity = pass == 0 ? field : 1 - field;
                            for (int c = 0; c < 3; ++c) {
                                const int dx = c == 0 || !halveX ? vector[0] : vector[0] / 2;
                                const int dy = c == 0 || !halveY ? vector[1] : vector[1] / 2;
                                PredictRectangle(reference->Plane(c) + static_cast<std::ptrdiff_t>(parity) * strides[c],
                                                 2 * strides[c], x[c], y[c] / 2, dx, dy, w[c], h[c] / 2,
                                                 prediction.Plane(c) + static_cast<std::ptrdiff_t>(field) * strides[c],
                                                 pass == 1);
                            }
                        }
                    }
                    continue;
                }
                if (mb.motion_type == kMotionField) {
                    // Each field of the macroblock from the chosen field of the reference, in field lines.
                    for (int field = 0; field < 2; ++field) {
                        const int mvx = mb.MV[field][s][0], mvy = mb.MV[field][s][1];
                        for (int c = 0; c < 3; ++c) {
                            const int dx = c == 0 || !halveX ? mvx : mvx / 2;
                            const int dy = c == 0 || !halveY ? mvy : mvy / 2;
                            const std::uint8_t* source =
                                reference->Plane(c) + static_cast<std::ptrdiff_t>(mb.field_select[field][s]) * strides[c];
                            std::uint8_t* destination =
                                prediction.Plane(c) + static_cast<std::ptrdiff_t>(field) * strides[c];
                            PredictRectangle(source, 2 * strides[c], x[c], y[c] / 2, dx, dy, w[c], h[c] / 2,
                                             destination, average);
                        }
                    }
                    average = true;
                    continue;
                }
                const int mvx = mb.MV[0][s][0], mvy = mb.MV[0][s][1];
                for (int c = 0; c < 3; ++c) {
                    const int dx = c == 0 || !halveX ? mvx : mvx / 2;
                    const int dy = c == 0 || !halveY ? mvy : mvy / 2;
                    PredictRectangle(reference->Plane(c), strides[c], x[c], y[c], dx, dy, w[c], h[c],
                                     prediction.Plane(c), average);
                }
                average = true;
            }
        }
    }
}

void Predict(const VideoGeometry& g, const std::vector<MacroblockInfo>& macroblocks,
             const Picture* forwardReference, const Picture* backwardReference, bool topFieldFirst,
             Picture& prediction, ThreadPool* pool) {
    ParallelFor(pool, g.mb_height, [&](int begin, int end, int) {
        PredictRows(g, macroblocks, forwardReference, backwardReference, topFieldFirst, prediction, begin, end);
    });
}

}  // namespace vantorm
