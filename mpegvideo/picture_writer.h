#pragma once

#include <atomic>
#include <cstdint>

#include <vector>

#include "mpegaudio/bitstream_writer.h"
#include "mpegaudio/reporter.h"
#include "mpegvideo/bit_buffer.h"
#include "mpegvideo/block_coding.h"
#include "mpegvideo/block_scan.h"
#include "mpegvideo/macroblock_info.h"
#include "mpegvideo/rate_control.h"
#include "mpegvideo/sequence_headers.h"
#include "mpegvideo/video_geometry.h"
#include "mpegvideo/video_parameters.h"

namespace vantorm {

// Writes the slices and macroblocks of one frame or field picture, quantising each macroblock as its
// quantiser becomes known: from the rate control at constant bit rate, else the fixed one. The
// codes are gathered in memory and join the stream when the picture's slices are done.
class PictureWriter {
public:
    // Writes the picture to out, gathering it in bits (the caller keeps it for the next picture)
    // or, without bits, in a buffer of the writer's own.
    PictureWriter(BitstreamWriter& out, Reporter& reporter, const VideoParameters& video,
                  const VideoGeometry& geometry, BitBuffer* bits = nullptr)
        : out_(&out), reporter_(reporter), video_(video), geometry_(geometry), bits_(bits ? *bits : ownBits_) {}
    // Writes slices into bits alone (WriteSliceOfRow), for the caller to append.
    PictureWriter(BitBuffer& bits, Reporter& reporter, const VideoParameters& video, const VideoGeometry& geometry)
        : out_(nullptr), reporter_(reporter), video_(video), geometry_(geometry), bits_(bits) {}

    // rateControl is null at variable bit rate; firstMquant is the scale of the first slice. With
    // rowsReady (a bit per row, 64 to a word), each macroblock row is written once its bit is set
    // (by the thread that prepares its records and blocks meanwhile).
    bool WriteSlices(const PictureHeaderValues& picture, std::vector<MacroblockInfo>& macroblocks, BlockCoder& coder,
                     RateControl* rateControl, int firstMquant,
                     const std::atomic<std::uint64_t>* rowsReady = nullptr);

    // Whether every macroblock row is a slice of its own whose coding needs nothing from the rows
    // before it: at variable bit rate (one scale for the picture) with a slice per row.
    static bool RowsIndependent(const VideoParameters& video) {
        return video.constant_bit_rate == 0 && (video.slice_per_row || !video.IsMpeg1());
    }
    // Variable bit rate with RowsIndependent: the slice of macroblock row `row` at scale mquant,
    // appended to the bits (empty: it starts on a byte boundary, as a slice does in the stream).
    // The rows of a picture may be written side by side, each by a writer of its own; appended to
    // the stream in order, each after alignment, they are the stream WriteSlices writes.
    bool WriteSliceOfRow(const PictureHeaderValues& picture, std::vector<MacroblockInfo>& macroblocks,
                         BlockCoder& coder, int row, int mquant);

private:
    // The state carried through a picture's slices.
    struct SliceState {
        int lastTransmitted = 0;  // the last quantiser scale sent
        int increment = 1;        // macroblocks since the last coded one
    };
    void StartSlice(int row, int quantiser_scale_code, SliceState& state);
    // The macroblocks of one row; baseBits is the stream's bit count where the bits begin.
    bool WriteRow(const PictureHeaderValues& picture, std::vector<MacroblockInfo>& macroblocks, BlockCoder& coder,
                  RateControl* rateControl, int fixedMquant, int row, double baseBits, SliceState& state);
    class GatheredBits;
    // The vectors of direction s (0 forward, 1 backward), updating the predictors.
    bool WriteMotionVector(GatheredBits& bits, const MacroblockInfo& mb, int s, const PictureHeaderValues& picture);
    bool WriteBlocks(const MacroblockInfo& mb, int index, const BlockCoder& coder, const PictureHeaderValues& picture);
    void ResetMotionPredictors();

    BitstreamWriter* out_;
    Reporter& reporter_;
    const VideoParameters& video_;
    const VideoGeometry& geometry_;
    BitBuffer ownBits_;
    BitBuffer& bits_;
    BlockScanner scanner_ = SelectBlockScanner();
    int dcPredictor_[3] = {0, 0, 0};
    int PMV_[2][2][2] = {};
};

}  // namespace vantorm
