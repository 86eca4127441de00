#include "mpegvideo/field_motion.h"

#include "mpegvideo/field_vector_search.h"

#include <climits>
#include <cstdlib>

#include "mpegvideo/field_dual_prime.h"

namespace vantorm {
namespace {

constexpr int kFieldSearchRadius = 2;  // full pels around the frame vector

bool FitsFCode(int v, int fCode) {
    const int range = 16 << (fCode - 1);
    return v >= -range && v < range;
}

struct FieldMatch {
    int x = 0, y = 0;  // half-pel vector, vertical in field lines
    int select = 0;    // reference field: 0 top, 1 bottom
    int sad = INT_MAX;
};

// Whether the 16 x h prediction from a field or frame (width x lines samples) for the block at
// (x, y) with half-pel vector (vx, vy) stays inside it.
bool PredictionInside(int width, int lines, int x, int y, int vx, int vy, int h) {
    const int px = x + (vx >> 1), py = y + (vy >> 1);
    return px >= 0 && py >= 0 && px + (vx & 1) <= width - 16 && py + (vy & 1) <= lines - h;
}

// The full-pel sample a half-pel vector (vx, vy) starts from, for the block at origin.
const std::uint8_t* VectorSource(const std::uint8_t* origin, int stride, int vx, int vy) {
    return origin + static_cast<std::ptrdiff_t>(vy >> 1) * stride + (vx >> 1);
}

// SAD of the 16 x h block against the average of the predictions from two origins.
int AverageSad(const RoutineTable& routines, const std::uint8_t* block, int stride, const std::uint8_t* first,
               const int firstVector[2], const std::uint8_t* second, const int secondVector[2], int h) {
    return routines.bidirectionalSad(VectorSource(first, stride, firstVector[0], firstVector[1]),
                                     VectorSource(second, stride, secondVector[0], secondVector[1]), block, stride,
                                     firstVector[0] & 1, firstVector[1] & 1, secondVector[0] & 1, secondVector[1] & 1,
                                     h);
}

// For each field of the macroblock at (x0, y0) of a frame picture, the best field vector into
// either field of reference around the frame vector (frameX, frameY).
void SearchFieldVectors(const RoutineTable& routines, const VideoGeometry& g, const Picture& current,
                        const Picture& reference, int x0, int y0, int frameX, int frameY, const int fCode[2],
                        FieldMatch best[2]) {
    const int stride = g.width, fieldStride = 2 * g.width, fieldHeight = g.height / 2;
    const std::uint8_t* ref = reference.Plane(0);
    const std::uint8_t* cur = current.Plane(0) + static_cast<std::ptrdiff_t>(y0) * stride + x0;
    const int fy0 = y0 / 2;
    const VectorLimits limits = LimitsOfVectors(x0, fy0, g.width, fieldHeight, 8, fCode);
    const int cx = frameX >> 1, cy = (frameY >> 1) / 2;
    for (int field = 0; field < 2; ++field) {
        best[field] = FieldMatch{};
        const std::uint8_t* block = cur + static_cast<std::ptrdiff_t>(field) * stride;
        for (int select = 0; select < 2; ++select) {
            const std::uint8_t* origin =
                ref + static_cast<std::ptrdiff_t>(select) * stride + static_cast<std::ptrdiff_t>(fy0) * fieldStride + x0;
            const VectorMatch m =
                SearchAroundFullPel(routines, origin, block, fieldStride, 8, cx, cy, kFieldSearchRadius, limits);
            if (m.sad < best[field].sad) best[field] = {m.x, m.y, select, m.sad};
        }
    }
}

// A bidirectional macroblock switches to field prediction in both directions when the average
// of the two field predictions matches better than the average of the two frame predictions.
void ChooseBidirectionalFieldPrediction(const RoutineTable& routines, const VideoGeometry& g, const Picture& current,
                                        const Picture& forward, const Picture& backward, const int fCodes[2][2],
                                        int x0, int y0, MacroblockInfo& mb) {
    const int stride = g.width;
    const std::uint8_t* cur = current.Plane(0) + static_cast<std::ptrdiff_t>(y0) * stride + x0;
    const Picture* references[2] = {&forward, &backward};
    for (int s = 0; s < 2; ++s)
        if (!PredictionInside(g.width, g.height, x0, y0, mb.MV[0][s][0], mb.MV[0][s][1], 16)) return;
    const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(y0) * stride + x0;
    const long long frameSad = AverageSad(routines, cur, stride, forward.Plane(0) + at, mb.MV[0][0],
                                          backward.Plane(0) + at, mb.MV[0][1], 16);
    FieldMatch best[2][2];  // [direction][field]
    for (int s = 0; s < 2; ++s) {
        SearchFieldVectors(routines, g, current, *references[s], x0, y0, mb.MV[0][s][0], mb.MV[0][s][1], fCodes[s],
                           best[s]);
        if (best[s][0].sad == INT_MAX || best[s][1].sad == INT_MAX) return;
    }
    long long fieldSad = 0;
    const std::ptrdiff_t fieldAt = static_cast<std::ptrdiff_t>(y0 / 2) * 2 * stride + x0;
    for (int field = 0; field < 2; ++field) {
        const std::uint8_t* origins[2];
        int vectors[2][2];
        for (int s = 0; s < 2; ++s) {
            vectors[s][0] = best[s][field].x;
            vectors[s][1] = best[s][field].y;
            if (!PredictionInside(g.width, g.height / 2, x0, y0 / 2, vectors[s][0], vectors[s][1], 8)) return;
            origins[s] = references[s]->Plane(0) + static_cast<std::ptrdiff_t>(best[s][field].select) * stride + fieldAt;
        }
        fieldSad += AverageSad(routines, cur + static_cast<std::ptrdiff_t>(field) * stride, 2 * stride, origins[0],
                               vectors[0], origins[1], vectors[1], 8);
    }
    if (fieldSad >= frameSad) return;
    mb.motion_type = kMotionField;
    for (int s = 0; s < 2; ++s)
        for (int field = 0; field < 2; ++field) {
            mb.MV[field][s][0] = best[s][field].x;
            mb.MV[field][s][1] = best[s][field].y;
            mb.field_select[field][s] = best[s][field].select;
        }
}

}  // namespace

// ChooseFieldPrediction for the macroblock rows firstRow .. endRow - 1.
static void ChooseFieldPredictionRows(const RoutineTable& routines, const VideoGeometry& g, const Picture& current,
                                      const Picture* forwardReference, const Picture* backwardReference,
                                      const int fCodes[2][2], std::vector<MacroblockInfo>& macroblocks, int firstRow,
                                      int endRow) {
    const int stride = g.width;
    for (int row = firstRow; row < endRow; ++row) {
        for (int col = 0; col < g.mb_width; ++col) {
            MacroblockInfo& mb = macroblocks[static_cast<std::size_t>(row * g.mb_width + col)];
            const int directions = mb.mb_type & (kMbForward | kMbBackward);
            if ((mb.mb_type & kMbIntra) || directions == 0) continue;
            const int x0 = 16 * col, y0 = 16 * row;
            if (directions == (kMbForward | kMbBackward)) {
                if (mb.motion_type == kMotionFrame)
                    ChooseBidirectionalFieldPrediction(routines, g, current, *forwardReference, *backwardReference,
                                                       fCodes, x0, y0, mb);
                continue;
            }
            const int s = directions == kMbForward ? 0 : 1;
            const Picture* reference = s == 0 ? forwardReference : backwardReference;
            const std::uint8_t* ref = reference->Plane(0);
            const std::uint8_t* cur = current.Plane(0) + static_cast<std::ptrdiff_t>(y0) * stride + x0;
            const int frameX = mb.MV[0][s][0], frameY = mb.MV[0][s][1];
            const int frameSad =
                SadOfVector(routines, ref + static_cast<std::ptrdiff_t>(y0) * stride + x0, cur, stride, 16, frameX, frameY);
            FieldMatch best[2];
            SearchFieldVectors(routines, g, current, *reference, x0, y0, frameX, frameY, fCodes[s], best);
            if (best[0].sad == INT_MAX || best[1].sad == INT_MAX) continue;
            if (static_cast<long long>(best[0].sad) + best[1].sad >= frameSad) continue;
            mb.motion_type = kMotionField;
            for (int field = 0; field < 2; ++field) {
                mb.MV[field][s][0] = best[field].x;
                mb.MV[field][s][1] = best[field].y;
                mb.field_select[field][s] = best[field].select;
            }
        }
    }
}

void ChooseFieldPrediction(const VideoGeometry& g, const Picture& current, const Picture* forwardReference,
                           const Picture* backwardReference, const int fCodes[2][2],
                           std::vector<MacroblockInfo>& macroblocks, ThreadPool* pool, const RoutineTable& routines) {
    ParallelFor(pool, g.mb_height, [&](int begin, int end, int) {
        ChooseFieldPredictionRows(routines, g, current, forwardReference, backwardReference, fCodes, macroblocks, begin,
                                  end);
    });
}

void DualPrimeVectors(const int mv[2], const int dmvector[2], bool topFieldFirst, int DMV[2][2]) {
    const int distance[2] = {topFieldFirst ? 1 : 3, topFieldFirst ? 3 : 1};
    for (int field = 0; field < 2; ++field)
        for (int t = 0; t < 2; ++t) DMV[field][t] = ScaledDualPrimeComponent(mv[t], distance[field], dmvector[t]);
    DMV[0][1] -= 1;  // the bottom field lies half a frame line below the top one
    DMV[1][1] += 1;
}


// ChooseDualPrime for the macroblock rows firstRow .. endRow - 1.
static void ChooseDualPrimeRows(const RoutineTable& routines, const VideoGeometry& g, const Picture& current,
                                const Picture& forwardReference, const int fCodes[2][2], bool topFieldFirst,
                                std::vector<MacroblockInfo>& macroblocks, int firstRow, int endRow) {
    const int stride = g.width, fieldStride = 2 * g.width, fieldHeight = g.height / 2;
    const std::uint8_t* ref = forwardReference.Plane(0);
    for (int row = firstRow; row < endRow; ++row) {
        for (int col = 0; col < g.mb_width; ++col) {
            MacroblockInfo& mb = macroblocks[static_cast<std::size_t>(row * g.mb_width + col)];
            if (mb.mb_type != kMbForward || mb.motion_type != kMotionFrame) continue;
            const int x0 = 16 * col, y0 = 16 * row, fy0 = y0 / 2;
            const std::uint8_t* cur = current.Plane(0) + static_cast<std::ptrdiff_t>(y0) * stride + x0;
            const std::uint8_t* refAt = ref + static_cast<std::ptrdiff_t>(y0) * stride + x0;
            // The frame vector in field lines is the same-parity vector tried.
            const long long present = SadOfVector(routines, refAt, cur, stride, 16, mb.MV[0][0][0], mb.MV[0][0][1]);
            const int candidate[2] = {mb.MV[0][0][0], mb.MV[0][0][1] / 2};
            long long best = present;
            int bestDmv[2] = {0, 0};
            bool found = false;
            for (int dmy = -1; dmy <= 1; ++dmy)
                for (int dmx = -1; dmx <= 1; ++dmx) {
                    const int dmvector[2] = {dmx, dmy};
                    int DMV[2][2];
                    DualPrimeVectors(candidate, dmvector, topFieldFirst, DMV);
                    bool fits = FitsFCode(candidate[0], fCodes[0][0]) && FitsFCode(candidate[1], fCodes[0][1]);
                    long long sad = 0;
                    for (int field = 0; field < 2 && fits; ++field) {
                        const std::ptrdiff_t fieldAt = static_cast<std::ptrdiff_t>(fy0) * fieldStride + x0;
                        const std::uint8_t* sameOrigin = ref + static_cast<std::ptrdiff_t>(field) * stride + fieldAt;
                        const std::uint8_t* oppositeOrigin = ref + static_cast<std::ptrdiff_t>(1 - field) * stride + fieldAt;
                        fits = PredictionInside(g.width, fieldHeight, x0, fy0, candidate[0], candidate[1], 8) &&
                               PredictionInside(g.width, fieldHeight, x0, fy0, DMV[field][0], DMV[field][1], 8);
                        if (fits)
                            sad += AverageSad(routines, cur + static_cast<std::ptrdiff_t>(field) * stride, fieldStride,
                                              sameOrigin, candidate, oppositeOrigin, DMV[field], 8);
                    }
                    if (fits && sad < best) {
                        best = sad;
                        bestDmv[0] = dmx;
                        bestDmv[1] = dmy;
                        found = true;
                    }
                }
            if (!found) continue;
            mb.motion_type = kMotionDualPrime;
            mb.MV[0][0][0] = candidate[0];
            mb.MV[0][0][1] = candidate[1];
            mb.dmvector[0] = bestDmv[0];
            mb.dmvector[1] = bestDmv[1];
        }
    }
}

void ChooseDualPrime(const VideoGeometry& g, const Picture& current, const Picture& forwardReference,
                     const int fCodes[2][2], bool topFieldFirst, std::vector<MacroblockInfo>& macroblocks,
                     ThreadPool* pool, const RoutineTable& routines) {
    ParallelFor(pool, g.mb_height, [&](int begin, int end, int) {
        ChooseDualPrimeRows(routines, g, current, forwardReference, fCodes, topFieldFirst, macroblocks, begin, end);
    });
}

}  // namespace vantorm
