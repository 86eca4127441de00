#include "mpegvideo/reduced_search.h"

#include <algorithm>
#include <cstddef>

#include "mpegvideo/motion_measures.h"
#include "mpegvideo/spiral_walk.h"

namespace vantorm {

namespace {

// The spiral places of rings 0 .. ring.
constexpr int PlacesWithin(int ring) { return (2 * ring + 1) * (2 * ring + 1); }

// Rings beyond the tabled ones: the SADs of the whole square [left, right] x [top, bottom], and
// the first position of their smallest in spiral order when that is below best. Kept out of the
// search itself, whose usual rings need no room for the SADs.
[[gnu::noinline]] bool ImproveBeyondTabledRings(const RoutineTable& routines, const ReducedImage& reference,
                                                const std::uint8_t* block, int x0, int y0, int left, int right, int top,
                                                int bottom, int& best, ReducedPosition& position) {
    const int columns = right - left + 1, rows = bottom - top + 1;
    SearchScratch<int, 4096> scratch;
    int* sads = scratch.Get(static_cast<std::size_t>(columns) * rows);
    routines.reducedSadGrid(reference.samples + static_cast<std::ptrdiff_t>(top) * reference.width + left, block,
                            reference.width, columns, rows, sads, columns);
    const int smallest = *std::min_element(sads, sads + columns * rows);
    if (smallest >= best) return false;
    best = smallest;
    FirstInSpiralOrder(sads, columns, left, right, top, bottom, x0, y0, smallest, 0, position.x, position.y);
    return true;
}

}  // namespace

ReducedPosition SearchReducedBlock(const RoutineTable& routines, const ReducedImage& current,
                                   const ReducedImage& reference, int x0, int y0, int radius, int patience) {
    const int w = current.width;
    const int xMin = std::max(0, x0 - radius), xMax = std::min(w - 4, x0 + radius);
    const int yMin = std::max(0, y0 - radius), yMax = std::min(current.height - 4, y0 + radius);
    const std::uint8_t* block = current.samples + static_cast<std::ptrdiff_t>(y0) * w + x0;
    // The rings run in groups that end at the checkpoints (rings 1, 2, 4 and 8) and at the
    // radius. A walk in which only a strictly smaller SAD replaces the best keeps, after each
    // group, the first position in spiral order with the smallest SAD of all rings so far (a 0
    // would have ended the walk at that very position): the smallest key of the square the rings
    // fill. The group improved the best exactly when that position moved.
    struct Square {
        int left, right, top, bottom;
    };
    const auto squareOf = [&](int ring) {
        return Square{std::max(xMin, x0 - ring), std::min(xMax, x0 + ring), std::max(yMin, y0 - ring),
                      std::min(yMax, y0 + ring)};
    };
    const auto keysWithin = [&](int ring, const int* placeLimits, int* keys) {
        const Square s = squareOf(ring);
        routines.reducedSadGridSmallestKeys(reference.samples + static_cast<std::ptrdiff_t>(s.top) * w + s.left, block,
                                            w, s.right - s.left + 1, s.bottom - s.top + 1,
                                            SpiralPlaces(s.left - x0, s.top - y0), kTabledSide, placeLimits, keys);
    };
    // The rings up to 4 in one pass, with the best after rings 1, 2 and 4 (or the radius).
    const int firstReach = std::min(radius, 4);
    int firstKeys[kReducedKeyCount] = {};
    if (radius >= 1) {
        const int limits[kReducedKeyCount] = {PlacesWithin(1), PlacesWithin(std::min(radius, 2)),
                                              PlacesWithin(firstReach)};
        const Square s = squareOf(firstReach);
        if (s.right - s.left == 8 && s.bottom - s.top == 8)
            routines.reducedRingKeys(reference.samples + static_cast<std::ptrdiff_t>(s.top) * w + s.left, block, w,
                                     firstKeys);
        else
            keysWithin(firstReach, limits, firstKeys);
    }

    int bestSad = 0;
    int bestPlace = 0;  // while the rings are tabled
    ReducedPosition position{x0, y0};
    int checkpointsSinceImprovement = 0;
    for (int first = 1, group = 0; first <= radius; ++group) {
        const int last = std::min(radius, first <= 1 ? 1 : first <= 2 ? 2 : first <= 4 ? 4 : first <= 8 ? 8 : radius);
        bool improved;
        if (last <= kTabledRing) {
            int key;
            if (group < kReducedKeyCount) {
                key = firstKeys[group];
            } else {
                const int limit = PlacesWithin(last);
                const int limits[kReducedKeyCount] = {limit, limit, limit};
                int keys[kReducedKeyCount];
                keysWithin(last, limits, keys);
                key = keys[0];
            }
            const int place = key & ((1 << kPlaceBits) - 1);
            improved = place != bestPlace;
            bestPlace = place;
            bestSad = key >> kPlaceBits;
            int dx, dy;
            OffsetOfKey(key, dx, dy);
            position = {x0 + dx, y0 + dy};
        } else {
            const Square s = squareOf(last);
            improved = ImproveBeyondTabledRings(routines, reference, block, x0, y0, s.left, s.right, s.top, s.bottom,
                                                bestSad, position);
        }
        if (improved) checkpointsSinceImprovement = 0;
        if (bestSad == 0) break;
        if (last == 1 || last == 2 || last == 4 || last == 8) {
            ++checkpointsSinceImprovement;
            if (checkpointsSinceImprovement > patience) break;
        }
        first = last + 1;
    }
    return position;
}

}  // namespace vantorm
