#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace vantorm {

// Visits ring j around (cx, cy) in spiral order: from its top left corner 2j steps right, 2j
// down, 2j left and 2j up, each position visited before the step. visit returns false to end
// the walk; RingWalk then returns false.
template <typename Visit>
bool RingWalk(int cx, int cy, int j, Visit visit) {
    int x = cx - j, y = cy - j;
    static constexpr int kSteps[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    for (const auto& step : kSteps) {
        for (int k = 0; k < 2 * j; ++k) {
            if (!visit(x, y)) return false;
            x += step[0];
            y += step[1];
        }
    }
    return true;
}

// Visits the centre and then rings 1..radius around it in spiral order. visit returns false to
// end the walk; afterRing(j) is called after each ring and returns false to end it too.
template <typename Visit, typename AfterRing>
void SpiralWalk(int cx, int cy, int radius, Visit visit, AfterRing afterRing) {
    if (!visit(cx, cy)) return;
    for (int j = 1; j <= radius; ++j)
        if (!RingWalk(cx, cy, j, visit) || !afterRing(j)) return;
}

// Room for the measures of one search window: on the stack for the usual windows, on the heap
// for larger ones.
template <typename T, std::size_t kLocal>
class SearchScratch {
public:
    T* Get(std::size_t count) {
        if (count <= kLocal) return local_.data();
        large_.resize(count);
        return large_.data();
    }

private:
    std::array<T, kLocal> local_;
    std::vector<T> large_;
};

}  // namespace vantorm
