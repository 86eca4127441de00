#pragma once

#include <vector>

#include "avi/video_compressor.h"
#include "convert/records.h"

namespace vantorm {

// The compressors the AVI list offers: every installed one that opens and takes a 352x288 32-bit
// picture. Enumerated once to count and again to fill, never more than counted.
std::vector<CodecEntry> BuildCodecList(VideoCompressor& compressor);

}  // namespace vantorm
