#include "mpegvideo/field_dual_prime.h"

#include <cstdlib>
#include <cstring>

#include "mpegvideo/prediction.h"

namespace vantorm {

void FieldDualPrimeVector(const int mv[2], const int dmvector[2], int parity, int opposite[2]) {
    for (int t = 0; t < 2; ++t) opposite[t] = ScaledDualPrimeComponent(mv[t], 1, dmvector[t]);
    opposite[1] += parity == 0 ? -1 : 1;
}

int DualPrimeMacroblocks(const std::vector<MacroblockInfo>& macroblocks) {
    int count = 0;
    for (const MacroblockInfo& mb : macroblocks)
        if (mb.motion_type == kMotionDualPrime && (mb.mb_type & kMbForward)) ++count;
    return count;
}

FieldDualPrimeSearch::FieldDualPrimeSearch(const VideoGeometry& fieldGeometry)
    : geometry_(fieldGeometry),
      same_(static_cast<std::size_t>(16) * fieldGeometry.width),
      averaged_(static_cast<std::size_t>(16) * fieldGeometry.width) {}

bool FieldDualPrimeSearch::Inside(int x0, int y0, const int vector[2]) const {
    const int px = x0 + (vector[0] >> 1), py = y0 + (vector[1] >> 1);
    return px >= 0 && py >= 0 && px + (vector[0] & 1) <= geometry_.width - 16 &&
           py + (vector[1] & 1) <= geometry_.height - 16;
}

FieldDualPrimeMatch FieldDualPrimeSearch::Search(const Picture& current, const Picture& sameParityField,
                                                 const Picture& oppositeParityField, int parity, int x0, int y0,
                                                 const int mv[2]) {
    FieldDualPrimeMatch best;
    if (!Inside(x0, y0, mv)) return best;
    const int stride = geometry_.width;
    const auto rowsAt = [&](const Picture& picture) {
        return picture.Plane(0) + static_cast<std::ptrdiff_t>(y0) * stride;
    };
    // The predictions are made by the routine that forms the picture's prediction, into 16
    // lines of scratch at the macroblock's column, so that search and coding see the same samples.
    PredictRectangle(rowsAt(sameParityField), stride, x0, 0, mv[0], mv[1], 16, 16, same_.data(), false);
    const std::uint8_t* block = rowsAt(current) + x0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int dmvector[2] = {dx, dy};
            int opposite[2];
            FieldDualPrimeVector(mv, dmvector, parity, opposite);
            if (!Inside(x0, y0, opposite)) continue;
            for (int row = 0; row < 16; ++row)
                std::memcpy(averaged_.data() + static_cast<std::ptrdiff_t>(row) * stride + x0,
                            same_.data() + static_cast<std::ptrdiff_t>(row) * stride + x0, 16);
            PredictRectangle(rowsAt(oppositeParityField), stride, x0, 0, opposite[0], opposite[1], 16, 16,
                             averaged_.data(), true);
            long long sad = 0, sse = 0;
            for (int row = 0; row < 16; ++row) {
                const std::uint8_t* p = averaged_.data() + static_cast<std::ptrdiff_t>(row) * stride + x0;
                const std::uint8_t* c = block + static_cast<std::ptrdiff_t>(row) * stride;
                for (int col = 0; col < 16; ++col) {
                    const int d = c[col] - p[col];
                    sad += std::abs(d);
                    sse += d * d;
                }
            }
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
