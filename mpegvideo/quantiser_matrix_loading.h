#pragma once

#include "mpegaudio/reporter.h"
#include "mpegvideo/quantiser_matrices.h"
#include "mpegvideo/video_parameters.h"

namespace vantorm {

// The intra and non-intra matrices the parameters name: built-in ones for empty names, the flat
// matrix for the non-intra name "mpeg default", else 64 numbers 1..255 read from a text file.
// Reports and returns false when a file cannot be opened or holds a bad or missing value.
bool LoadQuantiserMatrices(const VideoParameters& video, Reporter& reporter, QuantiserMatrix& intra,
                           QuantiserMatrix& nonIntra);

}  // namespace vantorm
