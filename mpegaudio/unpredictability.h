#pragma once

#include "mpegaudio/vector_isa.h"

namespace vantorm {

// One pass's lines for the unpredictability measure: magnitude and unit phasor (cos, sin of the
// phase) of this pass and the two before it.
struct UnpredictabilityLines {
    const double* r;  // this pass
    const double* cosPhase;
    const double* sinPhase;
    const double* r1;  // the pass before
    const double* c1;
    const double* s1;
    double* r2;  // the pass before that; takes this pass's values once read
    double* c2;
    double* s2;
};

// c[k] = the distance of line k from its prediction out of the last two passes (magnitude
// 2 r1 - r2, phase 2 phi1 - phi2) over r + |2 r1 - r2|, for count lines; then the older pass's
// arrays take this pass's values. The arrays do not overlap.
void Unpredictability(VectorIsa isa, const UnpredictabilityLines& lines, int count, double* c);

// The same, line by line; Unpredictability equals it exactly.
void ReferenceUnpredictability(const UnpredictabilityLines& lines, int count, double* c);

}  // namespace vantorm
