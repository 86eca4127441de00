#include "mpegvideo/field_motion.h"

#include "mpegvideo/field_vector_search.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "mpegvideo/field_dual_prime.h"

namespace vantorm {
namespace {

constexpr int kFieldSearchRadius = 2;  // full pels around the frame vector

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
// either field of reference around the frame vector (frameX, frameY): the field of the same
// parity is tried first and wins ties. sameParity, where given, receives each field's best vector
// into the reference field of its own parity.
void SearchFieldVectors(const RoutineTable& routines, const VideoGeometry& g, const Picture& current,
                        const Picture& reference, int x0, int y0, int frameX, int frameY, const int fCode[2],
                        FieldMatch best[2], FieldMatch* sameParity = nullptr) {
    const int stride = g.width, fieldStride = 2 * g.width, fieldHeight = g.height / 2;
    const std::uint8_t* ref = reference.Plane(0);
    const std::uint8_t* cur = current.Plane(0) + static_cast<std::ptrdiff_t>(y0) * stride + x0;
    const int fy0 = y0 / 2;
    const VectorLimits limits = LimitsOfVectors(x0, fy0, g.width, fieldHeight, 8, fCode);
    const int cx = frameX >> 1, cy = (frameY >> 1) / 2;
    for (int field = 0; field < 2; ++field) {
        best[field] = FieldMatch{};
        const std::uint8_t* block = cur + static_cast<std::ptrdiff_t>(field) * stride;
        for (const int select : {field, 1 - field}) {
            const std::uint8_t* origin =
                ref + static_cast<std::ptrdiff_t>(select) * stride + static_cast<std::ptrdiff_t>(fy0) * fieldStride + x0;
            const VectorMatch m =
                SearchAroundFullPel(routines, origin, block, fieldStride, 8, cx, cy, kFieldSearchRadius, limits);
            if (select == field && sameParity != nullptr) sameParity[field] = {m.x, m.y, select, m.sad};
            if (m.sad < best[field].sad) best[field] = {m.x, m.y, select, m.sad};
        }
    }
}

// SSE of the prediction the macroblock at (x0, y0) has chosen (frame or field motion, one
// direction or both) against its 16 x 16 block.
int PredictionSse(const RoutineTable& routines, const VideoGeometry& g, const std::uint8_t* block,
                  const Picture* const references[2], int x0, int y0, const MacroblockInfo& mb) {
    const int stride = g.width;
    const int directions = mb.mb_type & (kMbForward | kMbBackward);
    const int first = directions == kMbBackward ? 1 : 0;
    const bool both = directions == (kMbForward | kMbBackward);
    if (mb.motion_type == kMotionFrame) {
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(y0) * stride + x0;
        const int* v0 = mb.MV[0][first];
        const std::uint8_t* p0 = VectorSource(references[first]->Plane(0) + at, stride, v0[0], v0[1]);
        if (!both) return routines.sse(p0, block, stride, v0[0] & 1, v0[1] & 1, 16);
        const int* v1 = mb.MV[0][1];
        return routines.bidirectionalSse(p0, VectorSource(references[1]->Plane(0) + at, stride, v1[0], v1[1]), block,
                                         stride, v0[0] & 1, v0[1] & 1, v1[0] & 1, v1[1] & 1, 16);
    }
    const int fieldStride = 2 * stride;
    const std::ptrdiff_t fieldAt = static_cast<std::ptrdiff_t>(y0 / 2) * fieldStride + x0;
    int sse = 0;
    for (int field = 0; field < 2; ++field) {
        const std::uint8_t* fieldBlock = block + static_cast<std::ptrdiff_t>(field) * stride;
        const std::uint8_t* p[2];
        for (int s = first; s <= (both ? 1 : first); ++s) {
            const int* v = mb.MV[field][s];
            p[s] = VectorSource(references[s]->Plane(0) + static_cast<std::ptrdiff_t>(mb.field_select[field][s]) * stride +
                                    fieldAt,
                                fieldStride, v[0], v[1]);
        }
        const int* v0 = mb.MV[field][first];
        if (!both) {
            sse += routines.sse(p[first], fieldBlock, fieldStride, v0[0] & 1, v0[1] & 1, 8);
        } else {
            const int* v1 = mb.MV[field][1];
            sse += routines.bidirectionalSse(p[0], p[1], fieldBlock, fieldStride, v0[0] & 1, v0[1] & 1, v1[0] & 1,
                                             v1[1] & 1, 8);
        }
    }
    return sse;
}

// The dual prime of a frame-picture macroblock found from one same-parity vector.
struct FrameDualPrime {
    bool found = false;
    int mv[2] = {0, 0};  // same-parity vector, vertical in field lines
    int dmvector[2] = {0, 0};
    int sse = 0;
    long long sad = 0;
};

// Dual prime from the same-parity field vectors of the field search: for each of the two (the
// top field's first; the second only when it differs), every dmvector in {-1, 0, 1}^2 (rows
// from -1, each from -1) whose predictions all stay inside the reference; the smallest SSE of
// the averaged field predictions wins, the first met on ties.
FrameDualPrime SearchFrameDualPrime(const RoutineTable& routines, const VideoGeometry& g, const std::uint8_t* block,
                                    const Picture& reference, int x0, int y0, const int fCode[2], bool topFieldFirst,
                                    const FieldMatch sameParity[2]) {
    const int stride = g.width, fieldStride = 2 * g.width, fieldHeight = g.height / 2, fy0 = y0 / 2;
    const std::ptrdiff_t fieldAt = static_cast<std::ptrdiff_t>(fy0) * fieldStride + x0;
    const std::uint8_t* ref = reference.Plane(0);
    FrameDualPrime best;
    for (int k = 0; k < 2; ++k) {
        const FieldMatch& start = sameParity[k];
        if (start.sad == INT_MAX) continue;
        if (k == 1 && sameParity[0].sad != INT_MAX && start.x == sameParity[0].x && start.y == sameParity[0].y) continue;
        const int mv[2] = {start.x, start.y};
        if (!FitsFCode(mv[0], fCode[0]) || !FitsFCode(mv[1], fCode[1]) ||
            !PredictionInside(g.width, fieldHeight, x0, fy0, mv[0], mv[1], 8))
            continue;
        for (int dmy = -1; dmy <= 1; ++dmy)
            for (int dmx = -1; dmx <= 1; ++dmx) {
                const int dmvector[2] = {dmx, dmy};
                int DMV[2][2];
                DualPrimeVectors(mv, dmvector, topFieldFirst, DMV);
                if (!PredictionInside(g.width, fieldHeight, x0, fy0, DMV[0][0], DMV[0][1], 8) ||
                    !PredictionInside(g.width, fieldHeight, x0, fy0, DMV[1][0], DMV[1][1], 8))
                    continue;
                int sse = 0;
                for (int field = 0; field < 2; ++field) {
                    const std::uint8_t* same = ref + static_cast<std::ptrdiff_t>(field) * stride + fieldAt;
                    const std::uint8_t* opposite = ref + static_cast<std::ptrdiff_t>(1 - field) * stride + fieldAt;
                    sse += routines.bidirectionalSse(VectorSource(same, fieldStride, mv[0], mv[1]),
                                                     VectorSource(opposite, fieldStride, DMV[field][0], DMV[field][1]),
                                                     block + static_cast<std::ptrdiff_t>(field) * stride, fieldStride,
                                                     mv[0] & 1, mv[1] & 1, DMV[field][0] & 1, DMV[field][1] & 1, 8);
                }
                if (!best.found || sse < best.sse) best = {true, {mv[0], mv[1]}, {dmx, dmy}, sse, 0};
            }
    }
    if (!best.found) return best;
    int DMV[2][2];
    DualPrimeVectors(best.mv, best.dmvector, topFieldFirst, DMV);
    for (int field = 0; field < 2; ++field)
        best.sad += AverageSad(routines, block + static_cast<std::ptrdiff_t>(field) * stride, fieldStride,
                               ref + static_cast<std::ptrdiff_t>(field) * stride + fieldAt, best.mv,
                               ref + static_cast<std::ptrdiff_t>(1 - field) * stride + fieldAt, DMV[field], 8);
    return best;
}

// A forward macroblock of a P picture: frame, field or (with dualPrime) dual-prime prediction,
// dual prime when its SAD is below both others, else field when below frame. Returns the SSE of
// the prediction chosen.
int ChooseForwardPrediction(const RoutineTable& routines, const VideoGeometry& g, const Picture& current,
                            const Picture& reference, const int fCode[2], bool dualPrime, bool topFieldFirst, int x0,
                            int y0, MacroblockInfo& mb) {
    const int stride = g.width;
    const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(y0) * stride + x0;
    const std::uint8_t* block = current.Plane(0) + at;
    const Picture* const references[2] = {&reference, nullptr};
    const long long frameSad = SadOfVector(routines, reference.Plane(0) + at, block, stride, 16, mb.MV[0][0][0],
                                           mb.MV[0][0][1]);
    FieldMatch best[2], sameParity[2];
    SearchFieldVectors(routines, g, current, reference, x0, y0, mb.MV[0][0][0], mb.MV[0][0][1], fCode, best,
                       sameParity);
    const long long fieldSad = best[0].sad == INT_MAX || best[1].sad == INT_MAX
                                   ? LLONG_MAX
                                   : static_cast<long long>(best[0].sad) + best[1].sad;
    if (dualPrime) {
        const FrameDualPrime dual =
            SearchFrameDualPrime(routines, g, block, reference, x0, y0, fCode, topFieldFirst, sameParity);
        if (dual.found && dual.sad < frameSad && dual.sad < fieldSad) {
            mb.motion_type = kMotionDualPrime;
            mb.MV[0][0][0] = dual.mv[0];
            mb.MV[0][0][1] = dual.mv[1];
            mb.dmvector[0] = dual.dmvector[0];
            mb.dmvector[1] = dual.dmvector[1];
            return dual.sse;
        }
    }
    if (fieldSad < frameSad) {
        mb.motion_type = kMotionField;
        for (int field = 0; field < 2; ++field) {
            mb.MV[field][0][0] = best[field].x;
            mb.MV[field][0][1] = best[field].y;
            mb.field_select[field][0] = best[field].select;
        }
    }
    return PredictionSse(routines, g, block, references, x0, y0, mb);
}

// A macroblock of a B picture: six candidates by SAD, interpolated frame, interpolated field,
// forward frame, forward field, backward frame, backward field, from the frame vectors of both
// directions and the field vectors found around them. Each wins only if its SAD is below that of
// every candidate after it; backward field is the fallback. Returns the SSE of the winner.
int ChooseBPrediction(const RoutineTable& routines, const VideoGeometry& g, const Picture& current,
                      const Picture* const references[2], const int fCodes[2][2], int x0, int y0, MacroblockInfo& mb) {
    const int stride = g.width, fieldStride = 2 * g.width;
    const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(y0) * stride + x0;
    const std::ptrdiff_t fieldAt = static_cast<std::ptrdiff_t>(y0 / 2) * fieldStride + x0;
    const std::uint8_t* block = current.Plane(0) + at;
    const int frame[2][2] = {{mb.MV[0][0][0], mb.MV[0][0][1]}, {mb.MV[0][1][0], mb.MV[0][1][1]}};
    FieldMatch fields[2][2];  // [direction][field]
    long long frameSad[2], fieldSad[2];
    bool fieldsFound = true;
    for (int s = 0; s < 2; ++s) {
        frameSad[s] = SadOfVector(routines, references[s]->Plane(0) + at, block, stride, 16, frame[s][0], frame[s][1]);
        SearchFieldVectors(routines, g, current, *references[s], x0, y0, frame[s][0], frame[s][1], fCodes[s],
                           fields[s]);
        const bool found = fields[s][0].sad != INT_MAX && fields[s][1].sad != INT_MAX;
        fieldSad[s] = found ? static_cast<long long>(fields[s][0].sad) + fields[s][1].sad : LLONG_MAX;
        fieldsFound = fieldsFound && found;
    }
    const long long interpolatedFrame = AverageSad(routines, block, stride, references[0]->Plane(0) + at, frame[0],
                                                   references[1]->Plane(0) + at, frame[1], 16);
    long long interpolatedField = fieldsFound ? 0 : LLONG_MAX;
    for (int field = 0; field < 2 && fieldsFound; ++field) {
        const std::uint8_t* origins[2];
        int vectors[2][2];
        for (int s = 0; s < 2; ++s) {
            vectors[s][0] = fields[s][field].x;
            vectors[s][1] = fields[s][field].y;
            origins[s] = references[s]->Plane(0) + static_cast<std::ptrdiff_t>(fields[s][field].select) * stride + fieldAt;
        }
        interpolatedField += AverageSad(routines, block + static_cast<std::ptrdiff_t>(field) * stride, fieldStride,
                                        origins[0], vectors[0], origins[1], vectors[1], 8);
    }
    const long long sads[6] = {interpolatedFrame, interpolatedField, frameSad[0], fieldSad[0], frameSad[1], fieldSad[1]};
    int winner = 5;
    for (int k = 0; k < 5 && winner == 5; ++k)
        if (std::all_of(sads + k + 1, sads + 6, [&](long long later) { return sads[k] < later; })) winner = k;

    const int directions = winner < 2 ? kMbForward | kMbBackward : winner < 4 ? kMbForward : kMbBackward;
    const bool field = (winner & 1) != 0;
    mb = MacroblockInfo{};
    mb.mb_type = directions;
    mb.motion_type = field ? kMotionField : kMotionFrame;
    for (int s = 0; s < 2; ++s) {
        if (!(directions & (s == 0 ? kMbForward : kMbBackward))) continue;
        if (!field) {
            mb.MV[0][s][0] = frame[s][0];
            mb.MV[0][s][1] = frame[s][1];
            continue;
        }
        for (int f = 0; f < 2; ++f) {
            mb.MV[f][s][0] = fields[s][f].x;
            mb.MV[f][s][1] = fields[s][f].y;
            mb.field_select[f][s] = fields[s][f].select;
        }
    }
    return PredictionSse(routines, g, block, references, x0, y0, mb);
}

}  // namespace

void ChooseFramePictureModes(const VideoGeometry& g, const Picture& current, const Picture* forwardReference,
                             const Picture* backwardReference, const FramePictureChoice& choice,
                             std::vector<MacroblockInfo>& macroblocks, ThreadPool* pool, const RoutineTable& routines) {
    const Picture* const references[2] = {forwardReference, backwardReference};
    ParallelFor(pool, g.mb_height, [&](int begin, int end, int) {
        for (int row = begin; row < end; ++row)
            for (int col = 0; col < g.mb_width; ++col) {
                MacroblockInfo& mb = macroblocks[static_cast<std::size_t>(row * g.mb_width + col)];
                const int directions = mb.mb_type & (kMbForward | kMbBackward);
                if ((mb.mb_type & kMbIntra) || directions == 0) continue;
                const int x0 = 16 * col, y0 = 16 * row;
                const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(y0) * g.width + x0;
                const std::uint8_t* block = current.Plane(0) + at;
                const bool bPicture = choice.type == PictureType::B;
                const int vmc = bPicture ? ChooseBPrediction(routines, g, current, references, choice.fCodes, x0, y0, mb)
                                         : ChooseForwardPrediction(routines, g, current, *forwardReference,
                                                                   choice.fCodes[0], choice.dualPrime,
                                                                   choice.topFieldFirst, x0, y0, mb);
                const int sz = bPicture ? 0 : routines.sse(forwardReference->Plane(0) + at, block, g.width, 0, 0, 16);
                DecideMacroblockMode(choice.rules, routines.variance(block, g.width), vmc, sz, kMotionFrame, 0, mb);
            }
    });
}

void DualPrimeVectors(const int mv[2], const int dmvector[2], bool topFieldFirst, int DMV[2][2]) {
    const int distance[2] = {topFieldFirst ? 1 : 3, topFieldFirst ? 3 : 1};
    for (int field = 0; field < 2; ++field)
        for (int t = 0; t < 2; ++t) DMV[field][t] = ScaledDualPrimeComponent(mv[t], distance[field], dmvector[t]);
    DMV[0][1] -= 1;  // the bottom field lies half a frame line below the top one
    DMV[1][1] += 1;
}

}  // namespace vantorm
