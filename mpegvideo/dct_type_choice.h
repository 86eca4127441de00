#pragma once

#include <vector>

#include "mpegvideo/macroblock_info.h"
#include "mpegvideo/thread_pool.h"
#include "mpegvideo/video_geometry.h"

namespace vantorm {

// dct_type of every macroblock of a frame picture: field DCT (1) where the prediction error of
// the two fields correlates weakly (at most 0.5), frame DCT (0) elsewhere. With fieldDctAllowed
// false every dct_type is 0. With a pool the macroblock rows are shared among its threads.
void ChooseDctType(const VideoGeometry& geometry, const Picture& source, const Picture& prediction,
                   bool fieldDctAllowed, std::vector<MacroblockInfo>& macroblocks, ThreadPool* pool = nullptr);
// ChooseDctType for the macroblock rows firstRow .. endRow - 1 only.
void ChooseDctTypeRows(const VideoGeometry& geometry, const Picture& source, const Picture& prediction,
                       bool fieldDctAllowed, std::vector<MacroblockInfo>& macroblocks, int firstRow, int endRow);

// The same decision for the macroblock whose luma starts at the two pointers.
int DctTypeOf(const std::uint8_t* source, const std::uint8_t* prediction, int stride);

}  // namespace vantorm
