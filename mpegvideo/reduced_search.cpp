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
    // The first four rings are measured at once, rings 5 to 8 and the rest when reached. A ring
    // improves on the best when its smallest SAD is smaller; the new best is then the first
    // position in ring order with that SAD, as a walk replacing the best only with strictly
    // smaller SADs finds (and a 0 there would have ended that walk).
    ReducedSadWindow window(routines, reference.samples, block, w, x0, y0, xMin, xMax, yMin, yMax);
    window.MeasureWithin(std::min(radius, 4));
    int best = window.At(x0, y0);
    ReducedPosition position{x0, y0};
    int checkpointsSinceImprovement = 0;
    for (int ring = 1; ring <= radius; ++ring) {
        if (ring > window.Radius()) window.MeasureWithin(ring <= 8 ? std::min(radius, 8) : radius);
        const int smallest = window.RingMinimum(ring);
        if (smallest < best) {
            best = smallest;
            window.FindInRing(ring, best, position.x, position.y);
            checkpointsSinceImprovement = 0;
        }
        if (best == 0) break;
        if (ring == 1 || ring == 2 || ring == 4 || ring == 8) {
            ++checkpointsSinceImprovement;
            if (checkpointsSinceImprovement > patience) break;
        }
    }
    return position;
}

}  // namespace vantorm
