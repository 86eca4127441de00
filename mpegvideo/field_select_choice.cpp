#include "mpegvideo/field_select_choice.h"

#include <climits>
#include <cstdint>

#include "mpegvideo/field_dual_prime.h"
#include "mpegvideo/field_motion.h"
#include "mpegvideo/field_vector_search.h"

namespace vantorm {
namespace {

constexpr int kSearchRadius = 2;  // full pels around the vector found
// What a 16 x 8 macroblock must save over one 16 x 16 prediction to pay for its second vector.
constexpr int k16x8Penalty = 64;

bool FitsFCode(int v, int fCode) {
    const int range = 16 << (fCode - 1);
    return v >= -range && v < range;
}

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

}  // namespace

void ChooseReferenceFields(const VideoGeometry& g, const Picture& current, const Picture* const references[2][2],
                           const int fCodes[2][2], int ownParity, bool allow16x8, bool allowDualPrime,
                           std::vector<MacroblockInfo>& macroblocks, const RoutineTable& routines) {
    const bool dualPrimePossible =
        allowDualPrime && references[0][ownParity] != nullptr && references[0][1 - ownParity] != nullptr;
    FieldDualPrimeSearch dualPrime(g, routines);
    for (int row = 0; row < g.mb_height; ++row) {
        for (int col = 0; col < g.mb_width; ++col) {
            MacroblockInfo& mb = macroblocks[static_cast<std::size_t>(row * g.mb_width + col)];
            if (mb.mb_type & kMbIntra) continue;
            const int directions = mb.mb_type & (kMbForward | kMbBackward);
            if (directions == (kMbForward | kMbBackward)) continue;
            const int s = directions == kMbBackward ? 1 : 0;
            if (directions == 0) {  // P without motion: zero vector from the field of its own parity
                mb.MV[0][0][0] = mb.MV[0][0][1] = 0;
                mb.field_select[0][0] = ownParity;
            }
            const int x0 = 16 * col, y0 = 16 * row;
            const int cx = mb.MV[0][s][0], cy = mb.MV[0][s][1];
            Match whole, sameParity;
            for (int select = 0; select < 2; ++select) {
                if (references[s][select] == nullptr) continue;
                const Match m =
                    SearchField(routines, g, current, *references[s][select], select, x0, y0, 16, cx, cy, fCodes[s]);
                if (select == ownParity) sameParity = m;
                // The present choice wins ties, so that what the search found stays when nothing is better.
                const bool present = select == mb.field_select[0][s];
                if (m.sad < whole.sad || (present && m.sad == whole.sad)) whole = m;
            }
            if (whole.sad == INT_MAX) continue;
            Match halves[2];
            if (allow16x8) {
                for (int half = 0; half < 2; ++half)
                    for (int select = 0; select < 2; ++select) {
                        if (references[s][select] == nullptr) continue;
                        const Match m = SearchField(routines, g, current, *references[s][select], select, x0,
                                                    y0 + 8 * half, 8, cx, cy, fCodes[s]);
                        if (m.sad < halves[half].sad) halves[half] = m;
                    }
            }
            const bool split = allow16x8 && halves[0].sad != INT_MAX && halves[1].sad != INT_MAX &&
                               static_cast<long long>(halves[0].sad) + halves[1].sad + k16x8Penalty < whole.sad;
            if (!split && directions == 0 && whole.select == ownParity && whole.x == 0 && whole.y == 0) continue;
            // Dual prime, for macroblocks the search gave forward motion, when its SAD is below
            // both the 16 x 16 and the 16 x 8 candidate. It starts from the same-parity vectors:
            // the best one here and the one the search started from.
            if (dualPrimePossible && directions == kMbForward && sameParity.sad != INT_MAX) {
                const int starts[2][2] = {{sameParity.x, sameParity.y}, {cx, cy}};
                const bool startUsable = mb.field_select[0][0] == ownParity && FitsFCode(cx, fCodes[0][0]) &&
                                         FitsFCode(cy, fCodes[0][1]) && (cx != sameParity.x || cy != sameParity.y);
                const DualPrimeCandidate dual = BestDualPrime(dualPrime, current, references[0], ownParity, x0, y0,
                                                              starts, startUsable ? 2 : 1);
                const long long halvesSad = halves[0].sad != INT_MAX && halves[1].sad != INT_MAX
                                                ? static_cast<long long>(halves[0].sad) + halves[1].sad
                                                : LLONG_MAX;
                if (dual.match.found && dual.match.sad < whole.sad && dual.match.sad < halvesSad) {
                    mb.motion_type = kMotionDualPrime;
                    mb.MV[0][0][0] = dual.mv[0];
                    mb.MV[0][0][1] = dual.mv[1];
                    mb.field_select[0][0] = ownParity;
                    mb.dmvector[0] = dual.match.dmvector[0];
                    mb.dmvector[1] = dual.match.dmvector[1];
                    continue;
                }
            }
            if (directions == 0) mb.mb_type |= kMbForward;
            if (split) {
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
        }
    }
}

}  // namespace vantorm
