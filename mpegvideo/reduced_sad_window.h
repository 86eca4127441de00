#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstddef>
#include <cstdint>

#include "mpegvideo/routine_table.h"
#include "mpegvideo/spiral_walk.h"

namespace vantorm {

// The reduced SADs of one block's search window [xMin, xMax] x [yMin, yMax] (inclusive) around
// the centre (x0, y0), measured in batches: MeasureWithin(r) measures every window position at
// most r away from the centre in x and in y that is not measured yet, so that a spiral search can
// measure its first rings at once and the outer ones only when it gets there.
class ReducedSadWindow {
public:
    ReducedSadWindow(const RoutineTable& routines, const std::uint8_t* reference, const std::uint8_t* block,
                     int stride, int x0, int y0, int xMin, int xMax, int yMin, int yMax)
        : routines_(routines), reference_(reference), block_(block), stride_(stride), x0_(x0), y0_(y0), xMin_(xMin),
          xMax_(xMax), yMin_(yMin), yMax_(yMax), columns_(xMax - xMin + 1) {
        sads_ = scratch_.Get(static_cast<std::size_t>(columns_) * (yMax - yMin + 1));
    }

    int Radius() const { return radius_; }

    void MeasureWithin(int radius) {
        const int left = std::max(xMin_, x0_ - radius), right = std::min(xMax_, x0_ + radius);
        const int top = std::max(yMin_, y0_ - radius), bottom = std::min(yMax_, y0_ + radius);
        if (radius_ < 0) {
            Measure(left, right, top, bottom);
        } else {
            // Around the rectangle already measured: the rows above and below it, then the
            // columns beside it.
            const int innerLeft = std::max(xMin_, x0_ - radius_), innerRight = std::min(xMax_, x0_ + radius_);
            const int innerTop = std::max(yMin_, y0_ - radius_), innerBottom = std::min(yMax_, y0_ + radius_);
            Measure(left, right, top, innerTop - 1);
            Measure(left, right, innerBottom + 1, bottom);
            Measure(left, innerLeft - 1, innerTop, innerBottom);
            Measure(innerRight + 1, right, innerTop, innerBottom);
        }
        radius_ = radius;
    }

    // The smallest SAD of the window in rings first..last (last at most the measured radius) and
    // the first position of those rings in spiral order that has it (x, y are left alone when
    // the rings hold no window position; the SAD is then 65536).
    int SmallestInRings(int first, int last, int& x, int& y) const {
        const int left = std::max(xMin_, x0_ - last), right = std::min(xMax_, x0_ + last);
        const int top = std::max(yMin_, y0_ - last), bottom = std::min(yMax_, y0_ + last);
        if (last > kTabledRing) {
            int smallest = 65536;
            for (int py = top; py <= bottom; ++py) {
                const int* sads = &sads_[Index(left, py)];
                for (int i = 0; i <= right - left; ++i) smallest = std::min(smallest, sads[i]);
            }
            if (smallest < 65536)
                FirstInSpiralOrder(&sads_[Index(left, top)], columns_, left, right, top, bottom, x0_, y0_, smallest,
                                   (2 * first - 1) * (2 * first - 1), x, y);
            return smallest;
        }
        constexpr int kNone = 65536 << kPlaceBits;
        const int key = routines_.smallestKey(&sads_[Index(left, top)], columns_, SpiralPlaces(left - x0_, top - y0_),
                                              kTabledSide, right - left + 1, bottom - top + 1,
                                              (2 * first - 1) * (2 * first - 1), kNone);
        if (key == kNone) return 65536;
        int dx, dy;
        OffsetOfKey(key, dx, dy);
        x = x0_ + dx;
        y = y0_ + dy;
        return key >> kPlaceBits;
    }

    // The SAD at (x, y), which must lie in the window within the measured radius.
    int At(int x, int y) const { return sads_[Index(x, y)]; }

private:
    std::ptrdiff_t Index(int x, int y) const { return static_cast<std::ptrdiff_t>(y - yMin_) * columns_ + x - xMin_; }

    void Measure(int left, int right, int top, int bottom) {
        if (left > right || top > bottom) return;
        routines_.reducedSadGrid(reference_ + static_cast<std::ptrdiff_t>(top) * stride_ + left, block_, stride_,
                                 right - left + 1, bottom - top + 1,
                                 sads_ + static_cast<std::ptrdiff_t>(top - yMin_) * columns_ + left - xMin_, columns_);
    }

    const RoutineTable& routines_;
    const std::uint8_t* reference_;
    const std::uint8_t* block_;
    int stride_, x0_, y0_, xMin_, xMax_, yMin_, yMax_, columns_;
    int radius_ = -1;
    SearchScratch<int, 4096> scratch_;
    int* sads_;
};

}  // namespace vantorm
