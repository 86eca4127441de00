/*
 * Derives dual-prime vectors for field pictures, searches for the best dmvector and counts the
 * macroblocks that ended up using one. Search checks the fixed same-parity vector once, then has
 * FieldDualPrimeVector build an opposite-parity vector for each candidate and measures those that
 * pass Inside. It keeps no state between calls, so macroblocks can be searched in any order.
 */
#include "mpegvideo/field_dual_prime.h"

namespace vantorm {

void FieldDualPrimeVector(const int mv[2], const int dmvector[2], int parity, int opposite[2]) {
    // With m = 1 and dmvector 0, a component of 3 gives 2 and -3 gives -2.
    for (int t = 0; t < 2; ++t) opposite[t] = ScaledDualPrimeComponent(mv[t], 1, dmvector[t]);
    opposite[1] += parity == 0 ? -1 : 1;
}

int DualPrimeMacroblocks(const std::vector<MacroblockInfo>& macroblocks) {
    int count = 0;
    // The motion type counts only together with the forward flag.
    for (const MacroblockInfo& mb : macroblocks)
        if (mb.motion_type == kMotionDualPrime && (mb.mb_type & kMbForward)) ++count;
    return count;
}

// The geometry is copied but the routine table is held by reference, so the table must outlive
// this object.
FieldDualPrimeSearch::FieldDualPrimeSearch(const VideoGeometry& fieldGeometry, const RoutineTable& routines)
    : geometry_(fieldGeometry), routines_(routines) {}

bool FieldDualPrimeSearch::Inside(int x0, int y0, const int vector[2]) const {
    // The shift rounds down, so -3 becomes full pel -2 plus a half-pel step, which is -1.5.
    const int px = x0 + (vector[0] >> 1), py = y0 + (vector[1] >> 1);
    // A half-pel component reads one more column or row, hence the added low bit.
    return px >= 0 && py >= 0 && px + (vector[0] & 1) <= geometry_.width - 16 &&
           py + (vector[1] & 1) <= geometry_.height - 16;
}

FieldDualPrimeMatch FieldDualPrimeSearch::Search(const Picture& current, const Picture& sameParityField,
                                                 const Picture& oppositeParityField, int parity, int x0, int y0,
                                                 const int mv[2]) {
    FieldDualPrimeMatch best;
    if (!Inside(x0, y0, mv)) return best;
    const int stride = geometry_.width;
    // The full-pel sample a vector's prediction starts from.
    const auto source = [&](const Picture& field, const int vector[2]) {
        return field.Plane(0) + static_cast<std::ptrdiff_t>(y0 + (vector[1] >> 1)) * stride + x0 + (vector[0] >> 1);
    };
    const std::uint8_t* same = source(sameParityField, mv);
    const std::uint8_t* block = current.Plane(0) + static_cast<std::ptrdiff_t>(y0) * stride + x0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int dmvector[2] = {dx, dy};
            int opposite[2];
            FieldDualPrimeVector(mv, dmvector, parity, opposite);
            if (!Inside(x0, y0, opposite)) continue;
            const std::uint8_t* other = source(oppositeParityField, opposite);
            const long long sad = routines_.bidirectionalSad(same, other, block, stride, mv[0] & 1, mv[1] & 1,
                                                             opposite[0] & 1, opposite[1] & 1, 16);
            const long long sse = routines_.bidirectionalSse(same, other, block, stride, mv[0] & 1, mv[1] & 1,
                                                             opposite[0] & 1, opposite[1] & 1, 16);
            // An unset best.sse is 0, so found must be tested first or no candidate could win.
            if (!best.found || sse < best.sse) {
                best.found = true;
                best.dmvector[0] = dx;
                best.dmvector[1] = dy;
                best.sad = sad;
                best.sse = sse;
            }
        }
    return best;
}

}  // namespace vantorm
