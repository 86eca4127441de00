#pragma once

#include <cstdint>

#include "mpegvideo/routine_table.h"

namespace vantorm {

// A reduced image: width x height samples, rows width bytes apart.
struct ReducedImage {
    const std::uint8_t* samples;
    int width, height;
};

struct ReducedPosition {
    int x, y;
};

// The reduced search of the 4 x 4 block at (x0, y0) of current in reference (images of the same
// size): the centre, then rings 1..radius in spiral order within the window of that radius
// clipped to the image; a strictly smaller SAD replaces the best, one of 0 ends the search, and
// after rings 1, 2, 4 and 8 the search ends once more than patience of these checkpoints have
// passed since the last improvement. Returns the best position.
ReducedPosition SearchReducedBlock(const RoutineTable& routines, const ReducedImage& current,
                                   const ReducedImage& reference, int x0, int y0, int radius, int patience);

}  // namespace vantorm
