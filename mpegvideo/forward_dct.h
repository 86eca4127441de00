#pragma once

#include <cstdint>

namespace vantorm {

// Forward 8x8 DCT in place: 64 prediction errors in raster order in, 64 coefficients out, scaled
// as the standard's DCT definition (DC = 8 x the block mean). Integer Loeffler-Ligtenberg-
// Moschytz factorisation with 13-bit constants, rows then columns, then rounded down by 8.
void ForwardDct(std::int16_t* block);

// The same transform in double precision (Arai-Agui-Nakajima), each output rounded as
// floor(v + 0.499999). Used when precise arithmetic is asked for.
void PreciseForwardDct(std::int16_t* block);

}  // namespace vantorm
