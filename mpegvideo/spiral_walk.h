#pragma once

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace vantorm {

// The place of offset (dx, dy) from the centre in a spiral walk: the centre first, then ring j =
// max(|dx|, |dy|) after the (2j - 1)^2 positions inside it, from its top left corner 2j steps
// right, 2j down, 2j left and 2j up, each position visited before the step.
constexpr int SpiralOrder(int dx, int dy) {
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
    return (2 * j - 1) * (2 * j - 1) + k;
}

// Of the positions x in [left, right], y in [top, bottom] whose value is value and whose place in
// the spiral around (cx, cy) is at least fromOrder, the one a walk meets first: what a walk keeps
// in which only a strictly smaller value replaces the best, when value is the smallest. values
// holds (left, top), rows valuesStride apart. False when there is none.
inline bool FirstInSpiralOrder(const int* values, std::ptrdiff_t valuesStride, int left, int right, int top,
                               int bottom, int cx, int cy, int value, int fromOrder, int& x, int& y) {
    int earliest = -1;
    for (int py = top; py <= bottom; ++py, values += valuesStride) {
        for (int px = left; px <= right; ++px) {
            if (values[px - left] != value) continue;
            const int order = SpiralOrder(px - cx, py - cy);
            if (order < fromOrder || (earliest >= 0 && order >= earliest)) continue;
            earliest = order;
            x = px;
            y = py;
        }
    }
    return earliest >= 0;
}

// The spiral places of the offsets up to kTabledRing from the centre, and the offset at each
// place. With its place in the low bits of a measure, one minimum over the keys gives the
// smallest measure and, among equal ones, the position a walk meets first.
constexpr int kTabledRing = 15;
constexpr int kTabledSide = 2 * kTabledRing + 1;
constexpr int kPlaceBits = 10;  // places 0 .. kTabledSide^2 - 1

struct SpiralTables {
    std::array<std::uint16_t, kTabledSide * kTabledSide> place{};  // [(dy + ring) * side + dx + ring]
    std::array<std::int8_t, kTabledSide * kTabledSide> dx{}, dy{};  // by place
};

constexpr SpiralTables MakeSpiralTables() {
    SpiralTables tables;
    for (int dy = -kTabledRing; dy <= kTabledRing; ++dy)
        for (int dx = -kTabledRing; dx <= kTabledRing; ++dx) {
            const int place = SpiralOrder(dx, dy);
            tables.place[static_cast<std::size_t>((dy + kTabledRing) * kTabledSide + dx + kTabledRing)] =
                static_cast<std::uint16_t>(place);
            tables.dx[static_cast<std::size_t>(place)] = static_cast<std::int8_t>(dx);
            tables.dy[static_cast<std::size_t>(place)] = static_cast<std::int8_t>(dy);
        }
    return tables;
}

inline constexpr SpiralTables kSpiralTables = MakeSpiralTables();

// The places of the offsets (dx, dx + 1, ...) at row offset dy.
inline const std::uint16_t* SpiralPlaces(int dx, int dy) {
    return &kSpiralTables.place[static_cast<std::size_t>((dy + kTabledRing) * kTabledSide + dx + kTabledRing)];
}

// The offset from the centre of the place in the low bits of a key.
inline void OffsetOfKey(int key, int& dx, int& dy) {
    const auto place = static_cast<std::size_t>(key & ((1 << kPlaceBits) - 1));
    dx = kSpiralTables.dx[place];
    dy = kSpiralTables.dy[place];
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
