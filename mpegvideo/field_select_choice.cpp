#include "mpegvideo/field_select_choice.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "mpegvideo/field_dual_prime.h"
#include "mpegvideo/field_motion.h"
#include "mpegvideo/field_vector_search.h"

namespace vantorm {
namespace {

constexpr int kSearchRadius = 2;  // full pels around the vector found

struct Match {
    int x = 0, y = 0;
    int select = 0;
    int sad = INT_MAX;
};

// Best match of the h-line block at (x0, y0) of current in the given reference field, around
// the half-pel vector (cx, cy): full pels within the radius, then the half pels around the best.
Match SearchField(const RoutineTable& routines, const VideoGeometry& g, const Picture& current,
                  const Picture& reference, int select, int x0, int y0, int h, int cx, int cy, const int fCode[2]) {
    const int stride = g.width;
    const std::uint8_t* block = current.Plane(0) + static_cast<std::ptrdiff_t>(y0) * stride + x0;
    const std::uint8_t* origin = reference.Plane(0) + static_cast<std::ptrdiff_t>(y0) * stride + x0;
    const VectorLimits limits = LimitsOfVectors(x0, y0, g.width, g.height, h, fCode);
    const VectorMatch m = SearchAroundFullPel(routines, origin, block, stride, h, cx >> 1, cy >> 1, kSearchRadius, limits);
    if (m.sad == INT_MAX) return Match{};
    Match best{m.x, m.y, select, m.sad};
    // The vector it started from, when that is the better one (it may lie off the full-pel grid).
    const int start = SadWithinLimits(routines, origin, block, stride, h, cx, cy, limits);
    if (start <= best.sad) best = {cx, cy, select, start};
    return best;
}

struct DualPrimeCandidate {
    FieldDualPrimeMatch match;
    int mv[2] = {0, 0};  // the same-parity vector it derives from
};

// Of the dual primes from the given same-parity vectors, the one with the smallest SSE (the first
// on ties); forward[parity] are the forward reference fields.
DualPrimeCandidate BestDualPrime(FieldDualPrimeSearch& search, const Picture& current, const Picture* const forward[2],
                                 int ownParity, int x0, int y0, const int starts[][2], int count) {
    DualPrimeCandidate best;
    for (int k = 0; k < count; ++k) {
        const FieldDualPrimeMatch m =
            search.Search(current, *forward[ownParity], *forward[1 - ownParity], ownParity, x0, y0, starts[k]);
        if (m.found && (!best.match.found || m.sse < best.match.sse)) best = {m, {starts[k][0], starts[k][1]}};
    }
    return best;
}

// The full-pel sample a vector's prediction for the block at (x0, y0) starts from.
const std::uint8_t* VectorSource(const VideoGeometry& g, const Picture& reference, int x0, int y0, const int v[2]) {
    return reference.Plane(0) + static_cast<std::ptrdiff_t>(y0 + (v[1] >> 1)) * g.width + x0 + (v[0] >> 1);
}

// SSE (measure sse) or SAD (measure sad) of the h-line block at (x0, y0) against the prediction
// from forward, backward or both: vectors[s] from the reference fields fields[s] (null where the
// direction is not used).
int PartMeasure(const RoutineTable& routines, const VideoGeometry& g, const Picture& current,
                const Picture* const fields[2], const int* const vectors[2], int x0, int y0, int h, bool sse) {
    const std::uint8_t* block = current.Plane(0) + static_cast<std::ptrdiff_t>(y0) * g.width + x0;
    if (fields[0] != nullptr && fields[1] != nullptr) {
        const int* f = vectors[0];
        const int* b = vectors[1];
        const auto measure = sse ? routines.bidirectionalSse : routines.bidirectionalSad;
        return measure(VectorSource(g, *fields[0], x0, y0, f), VectorSource(g, *fields[1], x0, y0, b), block, g.width,
                       f[0] & 1, f[1] & 1, b[0] & 1, b[1] & 1, h);
    }
    const int s = fields[0] != nullptr ? 0 : 1;
    const int* v = vectors[s];
    const std::uint8_t* p = VectorSource(g, *fields[s], x0, y0, v);
    return sse ? routines.sse(p, block, g.width, v[0] & 1, v[1] & 1, h)
               : routines.sad(p, block, g.width, v[0] & 1, v[1] & 1, h, 65536);
}

// SSE of the prediction a field macroblock chose, other than dual prime.
int PredictionSse(const RoutineTable& routines, const VideoGeometry& g, const Picture& current,
                  const Picture* const references[2][2], int x0, int y0, const MacroblockInfo& mb) {
    const int directions = mb.mb_type & (kMbForward | kMbBackward);
    const int parts = mb.motion_type == kMotion16x8 ? 2 : 1;
    int sse = 0;
    for (int part = 0; part < parts; ++part) {
        const Picture* fields[2] = {nullptr, nullptr};
        const int* vectors[2] = {mb.MV[part][0], mb.MV[part][1]};
        for (int s = 0; s < 2; ++s)
            if (directions & (s == 0 ? kMbForward : kMbBackward)) fields[s] = references[s][mb.field_select[part][s]];
        sse += PartMeasure(routines, g, current, fields, vectors, x0, y0 + 8 * part, 16 / parts, true);
    }
    return sse;
}

// A macroblock of a B field: six candidates by SAD, interpolated 16 x 16, interpolated 16 x 8,
// forward 16 x 16, forward 16 x 8, backward 16 x 16 and backward 16 x 8, each direction's from
// either reference field around the vector of its search. Each wins only if its SAD is below that
// of every candidate after it; backward 16 x 8 is the fallback. Returns the SSE of the winner.
long long ChooseBPrediction(const RoutineTable& routines, const VideoGeometry& g, const Picture& current,
                            const Picture* const references[2][2], const int fCodes[2][2], int x0, int y0,
                            MacroblockInfo& mb) {
    Match whole[2], halves[2][2];  // [direction], [direction][half]
    for (int s = 0; s < 2; ++s)
        for (int select = 0; select < 2; ++select) {
            if (references[s][select] == nullptr) continue;
            const int cx = mb.MV[0][s][0], cy = mb.MV[0][s][1];
            const Match m = SearchField(routines, g, current, *references[s][select], select, x0, y0, 16, cx, cy, fCodes[s]);
            if (m.sad < whole[s].sad) whole[s] = m;
            for (int half = 0; half < 2; ++half) {
                const Match h = SearchField(routines, g, current, *references[s][select], select, x0, y0 + 8 * half, 8,
                                            cx, cy, fCodes[s]);
                if (h.sad < halves[s][half].sad) halves[s][half] = h;
            }
        }
    // SAD of the prediction from the matches of the directions used, for the 16 x 16 block or its halves.
    const auto candidateSad = [&](bool forward, bool backward, bool split) -> long long {
        long long sad = 0;
        for (int part = 0; part < (split ? 2 : 1); ++part) {
            const Picture* fields[2] = {nullptr, nullptr};
            int vectors[2][2];
            for (int s = 0; s < 2; ++s) {
                if (!(s == 0 ? forward : backward)) continue;
                const Match& m = split ? halves[s][part] : whole[s];
                if (m.sad == INT_MAX) return LLONG_MAX;
                fields[s] = references[s][m.select];
                vectors[s][0] = m.x;
                vectors[s][1] = m.y;
            }
            const int* vectorPointers[2] = {vectors[0], vectors[1]};
            sad += PartMeasure(routines, g, current, fields, vectorPointers, x0, y0 + 8 * part, split ? 8 : 16, false);
        }
        return sad;
    };
    const long long sads[6] = {candidateSad(true, true, false), candidateSad(true, true, true),
                               candidateSad(true, false, false), candidateSad(true, false, true),
                               candidateSad(false, true, false), candidateSad(false, true, true)};
    int winner = 5;
    for (int k = 0; k < 5 && winner == 5; ++k)
        if (std::all_of(sads + k + 1, sads + 6, [&](long long later) { return sads[k] < later; })) winner = k;
    if (sads[winner] == LLONG_MAX) return PredictionSse(routines, g, current, references, x0, y0, mb);

    const int directions = winner < 2 ? kMbForward | kMbBackward : winner < 4 ? kMbForward : kMbBackward;
    const bool split = (winner & 1) != 0;
    const int fieldSelect[2] = {mb.field_select[0][0], mb.field_select[0][1]};
    mb = MacroblockInfo{};
    mb.mb_type = directions;
    mb.motion_type = split ? kMotion16x8 : kMotionFrame;
    for (int s = 0; s < 2; ++s) {
        mb.field_select[0][s] = fieldSelect[s];
        if (!(directions & (s == 0 ? kMbForward : kMbBackward))) continue;
        for (int part = 0; part < (split ? 2 : 1); ++part) {
            const Match& m = split ? halves[s][part] : whole[s];
            mb.MV[part][s][0] = m.x;
            mb.MV[part][s][1] = m.y;
            mb.field_select[part][s] = m.select;
        }
    }
    return PredictionSse(routines, g, current, references, x0, y0, mb);
}

// The 16 x 16, 16 x 8 and dual-prime candidates of a macroblock predicted from one direction, and
// the choice among them. Returns the SSE of the prediction chosen (of the present one when no
// candidate fits).
long long ChoosePrediction(const RoutineTable& routines, const VideoGeometry& g, const Picture& current,
                           const Picture* const references[2][2], const int fCodes[2][2],
                           const FieldPictureChoice& choice, bool dualPrimePossible, FieldDualPrimeSearch& dualPrime,
                           int x0, int y0, MacroblockInfo& mb) {
    const int ownParity = choice.ownParity;
    const int directions = mb.mb_type & (kMbForward | kMbBackward);
    const int s = directions == kMbBackward ? 1 : 0;
    if (directions == 0) {  // a zero vector from the field of its own parity
        mb.MV[0][0][0] = mb.MV[0][0][1] = 0;
        mb.field_select[0][0] = ownParity;
    }
    mb.MV[0][1 - s][0] = mb.MV[0][1 - s][1] = 0;
    const int cx = mb.MV[0][s][0], cy = mb.MV[0][s][1];
    // 16 x 16 and each half against either field; the top field wins ties.
    Match whole, sameParity, halves[2];
    for (int select = 0; select < 2; ++select) {
        if (references[s][select] == nullptr) continue;
        const Match m = SearchField(routines, g, current, *references[s][select], select, x0, y0, 16, cx, cy, fCodes[s]);
        if (select == ownParity) sameParity = m;
        if (m.sad < whole.sad) whole = m;
        if (!choice.allow16x8) continue;
        for (int half = 0; half < 2; ++half) {
            const Match h = SearchField(routines, g, current, *references[s][select], select, x0, y0 + 8 * half, 8, cx,
                                        cy, fCodes[s]);
            if (h.sad < halves[half].sad) halves[half] = h;
        }
    }
    mb.mb_type |= s == 0 ? kMbForward : kMbBackward;
    if (whole.sad == INT_MAX) return PredictionSse(routines, g, current, references, x0, y0, mb);
    const long long halvesSad = halves[0].sad != INT_MAX && halves[1].sad != INT_MAX
                                    ? static_cast<long long>(halves[0].sad) + halves[1].sad
                                    : LLONG_MAX;
    // Dual prime starts from the same-parity vectors: the best one here and the one the search
    // started from.
    if (dualPrimePossible && s == 0 && sameParity.sad != INT_MAX) {
        const int starts[2][2] = {{sameParity.x, sameParity.y}, {cx, cy}};
        const bool startUsable = mb.field_select[0][0] == ownParity && FitsFCode(cx, fCodes[0][0]) &&
                                 FitsFCode(cy, fCodes[0][1]) && (cx != sameParity.x || cy != sameParity.y);
        const DualPrimeCandidate dual =
            BestDualPrime(dualPrime, current, references[0], ownParity, x0, y0, starts, startUsable ? 2 : 1);
        if (dual.match.found && dual.match.sad < whole.sad && dual.match.sad < halvesSad) {
            mb.motion_type = kMotionDualPrime;
            mb.MV[0][0][0] = dual.mv[0];
            mb.MV[0][0][1] = dual.mv[1];
            mb.field_select[0][0] = ownParity;
            mb.dmvector[0] = dual.match.dmvector[0];
            mb.dmvector[1] = dual.match.dmvector[1];
            return dual.match.sse;
        }
    }
    if (halvesSad < whole.sad) {
        mb.motion_type = kMotion16x8;
        for (int half = 0; half < 2; ++half) {
            mb.MV[half][s][0] = halves[half].x;
            mb.MV[half][s][1] = halves[half].y;
            mb.field_select[half][s] = halves[half].select;
        }
    } else {
        mb.MV[0][s][0] = whole.x;
        mb.MV[0][s][1] = whole.y;
        mb.field_select[0][s] = whole.select;
    }
    return PredictionSse(routines, g, current, references, x0, y0, mb);
}

}  // namespace

void ChooseReferenceFields(const VideoGeometry& g, const Picture& current, const Picture* const references[2][2],
                           const int fCodes[2][2], const FieldPictureChoice& choice,
                           std::vector<MacroblockInfo>& macroblocks, const RoutineTable& routines, ThreadPool* pool) {
    const int ownParity = choice.ownParity;
    const bool dualPrimePossible =
        choice.allowDualPrime && references[0][ownParity] != nullptr && references[0][1 - ownParity] != nullptr;
    const bool noMotion = choice.rules.noMotion && references[0][ownParity] != nullptr;
    const bool bPicture = references[1][0] != nullptr || references[1][1] != nullptr;
    const int zero[2] = {0, 0};
    const int* const zeros[2] = {zero, zero};
    const Picture* const ownField[2] = {references[0][ownParity], nullptr};
    // Macroblock rows in chunks, each with a dual-prime search of its own.
    ParallelFor(pool, g.mb_height, [&](int firstRow, int endRow, int) {
        FieldDualPrimeSearch dualPrime(g, routines);
        for (int row = firstRow; row < endRow; ++row) {
            for (int col = 0; col < g.mb_width; ++col) {
                MacroblockInfo& mb = macroblocks[static_cast<std::size_t>(row * g.mb_width + col)];
                if (mb.mb_type & kMbIntra) continue;
                const int x0 = 16 * col, y0 = 16 * row;
                const long long vmc =
                    !bPicture ? ChoosePrediction(routines, g, current, references, fCodes, choice, dualPrimePossible,
                                                 dualPrime, x0, y0, mb)
                              : ChooseBPrediction(routines, g, current, references, fCodes, x0, y0, mb);
                const int sz = noMotion ? PartMeasure(routines, g, current, ownField, zeros, x0, y0, 16, true) : 0;
                ModeDecisionRules rules = choice.rules;
                rules.noMotion = noMotion;
                const std::uint8_t* block = current.Plane(0) + static_cast<std::ptrdiff_t>(y0) * g.width + x0;
                DecideMacroblockMode(rules, routines.variance(block, g.width), static_cast<int>(vmc), sz,
                                     kMotionFrame, ownParity, mb);
            }
        }
    });
}

}  // namespace vantorm
