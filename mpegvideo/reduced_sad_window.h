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

    // The smallest SAD of the window within radius (at most the measured one) of the centre.
    int Minimum(int radius) const {
        const int left = std::max(xMin_, x0_ - radius), right = std::min(xMax_, x0_ + radius);
        const int top = std::max(yMin_, y0_ - radius), bottom = std::min(yMax_, y0_ + radius);
        int smallest = 65536;
        for (int y = top; y <= bottom; ++y) {
            const int* sads = &sads_[Index(left, y)];
            for (int i = 0; i <= right - left; ++i) smallest = std::min(smallest, sads[i]);
        }
        return smallest;
    }

    // The first position of rings first..last in spiral order inside the window whose SAD is
    // value; false when there is none. The positions with that SAD are found row by row, and
    // where several share it their places in the spiral decide.
    bool FindInRings(int first, int last, int value, int& x, int& y) const {
        const int left = std::max(xMin_, x0_ - last), right = std::min(xMax_, x0_ + last);
        const int top = std::max(yMin_, y0_ - last), bottom = std::min(yMax_, y0_ + last);
        long long earliest = -1;
        for (int py = top; py <= bottom; ++py) {
            const int* sads = &sads_[Index(left, py)] - left;
            for (int px = left; px <= right; ++px) {
                if (sads[px] != value) continue;
                const long long order = SpiralOrder(px - x0_, py - y0_);
                if (order < static_cast<long long>(2 * first - 1) * (2 * first - 1)) continue;  // an inner ring
                if (earliest < 0 || order < earliest) {
                    earliest = order;
                    x = px;
                    y = py;
                }
            }
        }
        return earliest >= 0;
    }

    // The SAD at (x, y), which must lie in the window within the measured radius.
    int At(int x, int y) const { return sads_[Index(x, y)]; }

private:
    // The place of offset (dx, dy) from the centre in the spiral: the (2j - 1)^2 positions of the
    // rings inside ring j come first, then ring j from its top left corner right, down, left, up.
    static long long SpiralOrder(int dx, int dy) {
        const int j = std::max(std::abs(dx), std::abs(dy));
        if (j == 0) return 0;
        int k;
        if (dy == -j && dx < j)
            k = dx + j;
        else if (dx == j && dy < j)
            k = 3 * j + dy;
        else if (dy == j && dx > -j)
            k = 5 * j - dx;
        else
            k = 7 * j - dy;
        return static_cast<long long>(2 * j - 1) * (2 * j - 1) + k;
    }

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
