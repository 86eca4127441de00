#pragma once

#include <vector>

#include "mpegvideo/macroblock_info.h"
#include "mpegvideo/routine_table.h"
#include "mpegvideo/video_geometry.h"

namespace vantorm {

// One component of a derived dual-prime vector: v times m / 2 (m the field distance of the
// other-parity reference, in units of half the same-parity distance), rounded away from zero,
// plus the dmvector component.
inline int ScaledDualPrimeComponent(int v, int m, int dm) { return ((v * m + (v > 0 ? 1 : 0)) >> 1) + dm; }

// The macroblocks of a picture that are predicted with dual prime.
int DualPrimeMacroblocks(const std::vector<MacroblockInfo>& macroblocks);

// Dual prime in a field picture of the given parity (0 top, 1 bottom). The macroblock sends one
// vector mv (half pels, field lines) for the reference field of its own parity, two fields back,
// and a dmvector; the vector for the reference field of the other parity, one field back, is mv
// scaled by that distance (half, rounded away from zero) plus dmvector, shifted by half a field
// line toward the other field: up for a top field, down for a bottom one.
void FieldDualPrimeVector(const int mv[2], const int dmvector[2], int parity, int opposite[2]);

// What the dual-prime search found for one macroblock.
struct FieldDualPrimeMatch {
    bool found = false;
    int dmvector[2] = {0, 0};
    long long sad = 0;  // of the averaged prediction, for the mode choice
    long long sse = 0;  // the measure the dmvector was chosen by
};

// The dual-prime search of field pictures: with the same-parity vector mv fixed, tries every
// dmvector in {-1, 0, 1} x {-1, 0, 1} (rows from -1, each from -1) and keeps the one whose
// average of the same-parity and the opposite-parity predictions has the smallest SSE against
// the 16 x 16 block at (x0, y0) of current; the first met wins ties, and a dmvector whose
// prediction leaves the field is skipped. The reference fields are reconstructed ones; the
// measures are the bidirectional ones of routines, whose average is the one the picture's
// prediction forms.
class FieldDualPrimeSearch {
public:
    explicit FieldDualPrimeSearch(const VideoGeometry& fieldGeometry, const RoutineTable& routines = PlainRoutines());
    FieldDualPrimeMatch Search(const Picture& current, const Picture& sameParityField,
                               const Picture& oppositeParityField, int parity, int x0, int y0, const int mv[2]);

private:
    bool Inside(int x0, int y0, const int vector[2]) const;

    VideoGeometry geometry_;
    const RoutineTable& routines_;
};

}  // namespace vantorm
