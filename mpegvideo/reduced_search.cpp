#include "mpegvideo/reduced_search.h"

#include <algorithm>

#include "mpegvideo/reduced_sad_window.h"

namespace vantorm {

ReducedPosition SearchReducedBlock(const RoutineTable& routines, const ReducedImage& current,
                                   const ReducedImage& reference, int x0, int y0, int radius, int patience) {
    const int w = current.width;
    const int xMin = std::max(0, x0 - radius), xMax = std::min(w - 4, x0 + radius);
    const int yMin = std::max(0, y0 - radius), yMax = std::min(current.height - 4, y0 + radius);
    const std::uint8_t* block = current.samples + static_cast<std::ptrdiff_t>(y0) * w + x0;
    // The rings run in groups that end at the checkpoints (rings 1, 2, 4 and 8) and at the
    // radius; within a group only whether and where the best improved matters. The best so far
    // is the smallest SAD of the rings before the group, so the group improves on it exactly
    // when its own rings hold a smaller SAD, and the new best is then the first position of the
    // group in spiral order with the group's smallest SAD (a 0 there would have ended a walk at
    // that very position).
    ReducedSadWindow window(routines, reference.samples, block, w, x0, y0, xMin, xMax, yMin, yMax);
    window.MeasureWithin(std::min(radius, 4));
    int best = window.At(x0, y0);
    ReducedPosition position{x0, y0};
    int checkpointsSinceImprovement = 0;
    for (int first = 1; first <= radius;) {
        const int last = std::min(radius, first <= 1 ? 1 : first <= 2 ? 2 : first <= 4 ? 4 : first <= 8 ? 8 : radius);
        if (last > window.Radius()) window.MeasureWithin(last <= 8 ? std::min(radius, 8) : radius);
        ReducedPosition found = position;
        const int smallest = window.SmallestInRings(first, last, found.x, found.y);
        if (smallest < best) {
            best = smallest;
            position = found;
            checkpointsSinceImprovement = 0;
        }
        if (best == 0) break;
        if (last == 1 || last == 2 || last == 4 || last == 8) {
            ++checkpointsSinceImprovement;
            if (checkpointsSinceImprovement > patience) break;
        }
        first = last + 1;
    }
    return position;
}

}  // namespace vantorm
