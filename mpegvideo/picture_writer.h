#pragma once

#include <vector>

#include "mpegaudio/bitstream_writer.h"
#include "mpegaudio/reporter.h"
#include "mpegvideo/block_coding.h"
#include "mpegvideo/macroblock_info.h"
#include "mpegvideo/rate_control.h"
#include "mpegvideo/sequence_headers.h"
#include "mpegvideo/video_geometry.h"
#include "mpegvideo/video_parameters.h"

namespace vantorm {

// Writes the slices and macroblocks of one frame or field picture, quantising each macroblock as its
// quantiser becomes known: from the rate control at constant bit rate, else the fixed one.
class PictureWriter {
public:
    PictureWriter(BitstreamWriter& out, Reporter& reporter, const VideoParameters& video,
                  const VideoGeometry& geometry)
        : out_(out), reporter_(reporter), video_(video), geometry_(geometry) {}

    // rateControl is null at variable bit rate; firstMquant is the scale of the first slice.
    bool WriteSlices(const PictureHeaderValues& picture, std::vector<MacroblockInfo>& macroblocks, BlockCoder& coder,
                     RateControl* rateControl, int firstMquant);

private:
    bool WriteMotionVector(const MacroblockInfo& mb, int s, const PictureHeaderValues& picture);
    bool WriteBlocks(const MacroblockInfo& mb, int index, const BlockCoder& coder, const PictureHeaderValues& picture);
    void ResetMotionPredictors();

    BitstreamWriter& out_;
    Reporter& reporter_;
    const VideoParameters& video_;
    const VideoGeometry& geometry_;
    int dcPredictor_[3] = {0, 0, 0};
    int PMV_[2][2][2] = {};
};

}  // namespace vantorm
