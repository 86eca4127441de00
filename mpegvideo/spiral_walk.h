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

// The smaller of key and the smallest key (value << kPlaceBits | place) of count values; values
// are below 2^21.
inline int SmallestKey(const int* values, const std::uint16_t* places, int count, int key) {
    for (int i = 0; i < count; ++i) key = std::min(key, values[i] << kPlaceBits | places[i]);
    return key;
}

// The places of the square of ring kSquareRing and all inside it, row by row: the whole window
// of a search of that radius that no bound clips, read in one run.
constexpr int kSquareRing = 4;
constexpr int kSquareSide = 2 * kSquareRing + 1;
inline constexpr std::array<std::uint16_t, kSquareSide * kSquareSide> kSquarePlaces = [] {
    std::array<std::uint16_t, kSquareSide * kSquareSide> places{};
    for (int dy = -kSquareRing; dy <= kSquareRing; ++dy)
        for (int dx = -kSquareRing; dx <= kSquareRing; ++dx)
            places[static_cast<std::size_t>((dy + kSquareRing) * kSquareSide + dx + kSquareRing)] =
                static_cast<std::uint16_t>(SpiralOrder(dx, dy));
    return places;
}();

// The smallest value of the rectangle x in [left, right], y in [top, bottom] (values holds
// (left, top), rows valuesStride apart) and the first position in spiral order around (cx, cy)
// that has it; every position lies within kTabledRing of the centre.
inline int SmallestInSpiralOrder(const int* values, std::ptrdiff_t valuesStride, int left, int right, int top,
                                 int bottom, int cx, int cy, int& x, int& y) {
    int key = INT_MAX;
    const int columns = right - left + 1;
    if (columns == kSquareSide && bottom - top + 1 == kSquareSide && valuesStride == kSquareSide &&
        left == cx - kSquareRing && top == cy - kSquareRing) {
        key = SmallestKey(values, kSquarePlaces.data(), kSquareSide * kSquareSide, key);
    } else {
        for (int py = top; py <= bottom; ++py, values += valuesStride)
            key = SmallestKey(values, SpiralPlaces(left - cx, py - cy), columns, key);
    }
    const int place = key & ((1 << kPlaceBits) - 1);
    x = cx + kSpiralTables.dx[static_cast<std::size_t>(place)];
    y = cy + kSpiralTables.dy[static_cast<std::size_t>(place)];
    return key >> kPlaceBits;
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
