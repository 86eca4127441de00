#include "mpegvideo/prediction.h"

#include <cstring>

#include "mpegvideo/field_dual_prime.h"
#include "mpegvideo/field_motion.h"
#include "mpegvideo/simd_average128.h"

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
// PredictRows for rows of 16 or 8 samples, a row per step: byte averages give the two-sample
// interpolation and the average with the destination exactly, AverageOfFour the four-sample one.
// Each row reads only the samples the plain loop reads.
template <int kHx, int kHy, bool kAverage, int kWidth>
void PredictRowsSimd(const std::uint8_t* s, int stride, int h, std::uint8_t* d) {
    const auto load = [](const std::uint8_t* p) {
        if constexpr (kWidth == 16)
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        else
            return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    };
    for (int row = 0; row < h; ++row, s += stride, d += stride) {
        __m128i v;
        if constexpr (kHx && kHy)
            v = AverageOfFour(load(s), load(s + 1), load(s + stride), load(s + stride + 1));
        else if constexpr (kHx)
            v = _mm_avg_epu8(load(s), load(s + 1));
        else if constexpr (kHy)
            v = _mm_avg_epu8(load(s), load(s + stride));
        else
            v = load(s);
        if constexpr (kAverage) v = _mm_avg_epu8(load(d), v);
        if constexpr (kWidth == 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
        else
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d), v);
    }
}
#endif

template <int kHx, int kHy, bool kAverage>
void PredictRowsOfWidth(const std::uint8_t* s, int stride, int w, int h, std::uint8_t* d) {
#if defined(__SSE2__)
    if (w == 16)
        PredictRowsSimd<kHx, kHy, kAverage, 16>(s, stride, h, d);
    else if (w == 8)
        PredictRowsSimd<kHx, kHy, kAverage, 8>(s, stride, h, d);
#else
    if (w == 16)
        PredictRows<kHx, kHy, kAverage, 16>(s, stride, w, h, d);
    else if (w == 8)
        PredictRows<kHx, kHy, kAverage, 8>(s, stride, w, h, d);
#endif
    else
        PredictRows<kHx, kHy, kAverage, 0>(s, stride, w, h, d);
}

template <bool kAverage>
void PredictRowsWithFlags(int hx, int hy, const std::uint8_t* s, int stride, int w, int h, std::uint8_t* d) {
    if (hx && hy)
        PredictRowsOfWidth<1, 1, kAverage>(s, stride, w, h, d);
    else if (hx)
        PredictRowsOfWidth<1, 0, kAverage>(s, stride, w, h, d);
    else if (hy)
        PredictRowsOfWidth<0, 1, kAverage>(s, stride, w, h, d);
    else
        PredictRowsOfWidth<0, 0, kAverage>(s, stride, w, h, d);
}

}  // namespace

void PredictRectangle(const std::uint8_t* plane, int stride, int x, int y, int dx, int dy, int w, int h,
                      std::uint8_t* destination, bool average) {
    const std::uint8_t* s = plane + static_cast<std::ptrdiff_t>(y + (dy >> 1)) * stride + x + (dx >> 1);
    std::uint8_t* d = destination + static_cast<std::ptrdiff_t>(y) * stride + x;
    if (average)
        PredictRowsWithFlags<true>(dx & 1, dy & 1, s, stride, w, h, d);
    else
        PredictRowsWithFlags<false>(dx & 1, dy & 1, s, stride, w, h, d);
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

void FillIntra(const MacroblockArea& a, Picture& prediction) {
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < a.h[c]; ++r)
            std::memset(prediction.Plane(c) + static_cast<std::ptrdiff_t>(a.y[c] + r) * a.strides[c] + a.x[c], 128,
                        static_cast<std::size_t>(a.w[c]));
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
            bool average = false;
            for (int s = 0; s < 2; ++s) {
                if ((s == 0 && !forward) || (s == 1 && !backward)) continue;
                const Picture* const* fields = s == 0 ? forwardFields : backwardFields;
                const int halves = mb.motion_type == kMotion16x8 ? 2 : 1;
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
