#include "mpegvideo/field_vector_search.h"

#include <algorithm>
#include <cstddef>

#include "mpegvideo/spiral_walk.h"

namespace vantorm {

VectorLimits LimitsOfVectors(int x0, int y0, int width, int lines, int h, const int fCode[2]) {
    // The prediction's first sample is (x0 + (v >> 1)); a half-pel vector needs one more.
    const int rangeX = VectorRange(fCode[0]), rangeY = VectorRange(fCode[1]);
    return {std::max(-2 * x0, -rangeX), std::min(2 * (width - 16 - x0), rangeX - 1), std::max(-2 * y0, -rangeY),
            std::min(2 * (lines - h - y0), rangeY - 1)};
}

int SadOfVector(const RoutineTable& routines, const std::uint8_t* origin, const std::uint8_t* block, int stride,
                int h, int vx, int vy) {
    return routines.sad(origin + static_cast<std::ptrdiff_t>(vy >> 1) * stride + (vx >> 1), block, stride, vx & 1,
                        vy & 1, h, 65536);
}

int SadWithinLimits(const RoutineTable& routines, const std::uint8_t* origin, const std::uint8_t* block, int stride,
                    int h, int vx, int vy, const VectorLimits& l) {
    if (vx < l.xMin || vx > l.xMax || vy < l.yMin || vy > l.yMax) return INT_MAX;
    return SadOfVector(routines, origin, block, stride, h, vx, vy);
}

VectorMatch SearchAroundFullPel(const RoutineTable& routines, const std::uint8_t* origin, const std::uint8_t* block,
                                int stride, int h, int fx, int fy, int radius, const VectorLimits& l) {
    // Full pels p with 2p within the limits: ceil(min / 2) .. floor(max / 2).
    const int left = std::max(fx - radius, (l.xMin + 1) >> 1), right = std::min(fx + radius, l.xMax >> 1);
    const int top = std::max(fy - radius, (l.yMin + 1) >> 1), bottom = std::min(fy + radius, l.yMax >> 1);
    VectorMatch best;
    if (left > right || top > bottom) return best;
    const int columns = right - left + 1, rows = bottom - top + 1;
    SearchScratch<int, 81> scratch;
    int* sads = scratch.Get(static_cast<std::size_t>(columns) * rows);
    routines.sadGrid(origin + static_cast<std::ptrdiff_t>(top) * stride + left, block, stride, h, columns, rows, sads);
    // The first smallest in raster order is what strictly-smaller-wins keeps.
    const int at = static_cast<int>(std::min_element(sads, sads + columns * rows) - sads);
    const int bx = left + at % columns, by = top + at / columns;
    best = {2 * bx, 2 * by, sads[at]};

    int halfSads[9];
    const int xFirst = 2 * bx - 1 >= l.xMin ? -1 : 0, xLast = 2 * bx + 1 <= l.xMax ? 1 : 0;
    const int yFirst = 2 * by - 1 >= l.yMin ? -1 : 0, yLast = 2 * by + 1 <= l.yMax ? 1 : 0;
    routines.sadHalfPelNeighbourhood(origin + static_cast<std::ptrdiff_t>(by) * stride + bx, block, stride, h, xFirst,
                                     xLast, yFirst, yLast, halfSads);
    const VectorMatch fullPel = best;
    for (int oy = yFirst; oy <= yLast; ++oy)
        for (int ox = xFirst; ox <= xLast; ++ox) {
            const int sad = halfSads[3 * (oy + 1) + ox + 1];
            if ((ox != 0 || oy != 0) && sad < best.sad) best = {fullPel.x + ox, fullPel.y + oy, sad};
        }
    return best;
}

}  // namespace vantorm
