#pragma once

#include <climits>
#include <cstdint>

#include "mpegvideo/routine_table.h"

namespace vantorm {

// The half-pel vectors [xMin, xMax] x [yMin, yMax] (vertical in lines of the picture or field
// searched) whose 16 x h prediction for the block at (x0, y0) stays inside a reference of width x
// lines samples and within the f_codes ([horizontal, vertical]).
struct VectorLimits {
    int xMin, xMax, yMin, yMax;
};
VectorLimits LimitsOfVectors(int x0, int y0, int width, int lines, int h, const int fCode[2]);

// The vector components an f_code reaches: -(16 << (f_code - 1)) up to one half pel below
// +(16 << (f_code - 1)).
inline int VectorRange(int fCode) { return 16 << (fCode - 1); }
inline bool FitsFCode(int v, int fCode) { return v >= -VectorRange(fCode) && v < VectorRange(fCode); }

struct VectorMatch {
    int x = 0, y = 0;  // half-pel vector
    int sad = INT_MAX;
};

// Full SAD of the 16 x h block (rows stride apart) against the prediction at half-pel vector
// (vx, vy) from origin, the reference sample at the block's own position.
int SadOfVector(const RoutineTable& routines, const std::uint8_t* origin, const std::uint8_t* block, int stride,
                int h, int vx, int vy);

// The same, INT_MAX for a vector outside the limits.
int SadWithinLimits(const RoutineTable& routines, const std::uint8_t* origin, const std::uint8_t* block, int stride,
                    int h, int vx, int vy, const VectorLimits& limits);

// The full pels (fx + dx, fy + dy), dx and dy in [-radius, radius], rows from top to bottom and
// left to right, then the eight half pels around the best in the same order; positions outside
// the limits are skipped and a strictly smaller SAD wins. sad is INT_MAX when no full pel fits.
VectorMatch SearchAroundFullPel(const RoutineTable& routines, const std::uint8_t* origin, const std::uint8_t* block,
                                int stride, int h, int fx, int fy, int radius, const VectorLimits& limits);

}  // namespace vantorm
