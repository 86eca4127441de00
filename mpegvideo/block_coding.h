#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "mpegvideo/block_kernels.h"
#include "mpegvideo/block_quantiser.h"
#include "mpegvideo/macroblock_info.h"
#include "mpegvideo/picture_scratch.h"
#include "mpegvideo/quantiser_lanes.h"
#include "mpegvideo/routine_table.h"
#include "mpegvideo/thread_pool.h"
#include "mpegvideo/video_geometry.h"

namespace vantorm {

// Where one 8x8 block of a macroblock lies: its component and its offset inside the macroblock's
// part of that component's plane (frame DCT).
struct BlockPosition {
    int component;
    int dx;
    int dy;
};
BlockPosition BlockPositionOf(int block, const VideoGeometry& geometry);

// Work that may run beside the writing of a picture: items 0 .. items - 1, each run once, in any
// order and on any thread (worker being the pool's number of the thread that runs it). An item
// may need the first rowsNeeded(item) macroblock rows of the picture's reconstruction (none when
// rowsNeeded is empty): it runs once they are rebuilt. With itemsAwaitRows the items wait for
// the rows themselves, through the coder's AwaitRebuiltRows, for as many as they find they need
// (at most rowsNeeded(item)); they start once the rebuilding of those rows has been taken up.
struct BesideWork {
    int items = 0;
    std::function<void(int item, int worker)> run;
    std::function<int(int item)> rowsNeeded;
    bool itemsAwaitRows = false;
};

// The coefficient blocks of one picture and the steps that fill them: prediction error and
// forward DCT, per-macroblock quantisation, and dequantisation with inverse DCT into the
// reconstruction.
class BlockCoder {
public:
    // With a pool, its threads share the building of the coder's tables.
    bool Configure(const VideoGeometry& geometry, const RoutineTable& routines, const QuantiserMatrix& intraMatrix,
                   const QuantiserMatrix& nonIntraMatrix, VideoSyntax syntax, ThreadPool* pool = nullptr);

    // Prediction error and forward DCT of every block of the picture, in the frame or field
    // organisation (dct_type) of each macroblock record; no records: frame DCT throughout. With a
    // pool the macroblock rows are shared among its threads.
    void Transform(const Picture& source, const Picture& prediction,
                   const std::vector<MacroblockInfo>& macroblocks = {}, ThreadPool* pool = nullptr);
    // Transform of the macroblock rows firstRow .. endRow - 1 only.
    void TransformRows(const Picture& source, const Picture& prediction,
                       const std::vector<MacroblockInfo>& macroblocks, int firstRow, int endRow) {
        TransformMacroblocks(source, prediction, macroblocks, firstRow * geometry_.mb_width,
                             endRow * geometry_.mb_width, coefficients_);
    }
    // The next picture's transform while this one is quantised: TransformRows into a second
    // store (allocated by AllocateAheadStore), which TakeAheadTransform makes the picture's.
    bool AllocateAheadStore();
    void TransformRowsAhead(const Picture& source, const Picture& prediction,
                            const std::vector<MacroblockInfo>& macroblocks, int firstRow, int endRow) {
        TransformMacroblocks(source, prediction, macroblocks, firstRow * geometry_.mb_width,
                             endRow * geometry_.mb_width, aheadCoefficients_);
    }
    void TakeAheadTransform() { coefficients_.values.swap(aheadCoefficients_.values); }

    // Quantises one macroblock with scale mquant and returns its coded block pattern. At constant
    // bit rate an intra macroblock with a large level is quantised again with the next coarser
    // scale while mquant is below the intra weight at raster position 31; mb.mquant holds the
    // scale used.
    int QuantiseMacroblock(int index, MacroblockInfo& mb, int mquant, int q_scale_type, int intra_dc_precision,
                           bool constantBitRate);

    // Variable bit rate, where every macroblock takes the picture's scale: quantises the macroblock
    // rows firstRow .. endRow - 1 with mquant and rebuilds them into reconstruction (unless it is
    // null), ahead of the writing; the writing's QuantiseMacroblock with the same scale then takes
    // these levels.
    void QuantiseAndReconstructAhead(std::vector<MacroblockInfo>& macroblocks, int firstRow, int endRow, int mquant,
                                     int q_scale_type, int intra_dc_precision, const Picture& prediction,
                                     Picture* reconstruction);

    // Quantised levels of one block, raster order.
    const std::int16_t* Levels(int macroblock, int block) const {
        return levels_.values.data() + (static_cast<std::size_t>(macroblock) * blocks_ + block) * 64;
    }

    // Rebuilds the picture as a decoder does: coded blocks dequantised, inverse transformed and
    // added to the prediction; blocks without coefficients take the prediction.
    void Reconstruct(const std::vector<MacroblockInfo>& macroblocks, const Picture& prediction,
                     int intra_dc_precision, Picture& reconstruction, ThreadPool* pool = nullptr);

    // write, which quantises every macroblock of the picture in order through QuantiseMacroblock,
    // and then Reconstruct (unless rebuiltAhead): with a pool, a few of its threads rebuild each
    // macroblock row as soon as the caller's write has quantised it, and others run the items of
    // beside meanwhile, each as soon as the rows it needs are rebuilt (without a pool they run
    // after the write). The result of write; nothing more is rebuilt after a failed write, and
    // the items of beside that needed rows not written are left out.
    bool WriteAndReconstruct(const std::function<bool()>& write, const Picture& prediction, int intra_dc_precision,
                             Picture& reconstruction, ThreadPool* pool, const std::vector<MacroblockInfo>& macroblocks,
                             const BesideWork& beside = {}, bool rebuiltAhead = false);

    // Within an item of WriteAndReconstruct's beside work: waits until the first rows macroblock
    // rows are rebuilt; false when the writing ended short of them (they never will be).
    bool AwaitRebuiltRows(int rows);
    // The same, unless the writing comes within its last lateRows macroblock rows (or ends) before
    // they are rebuilt, or already has: work that starts then would outlast the writing. False
    // then.
    bool AwaitRebuiltRowsUnlessLate(int rows, int lateRows);

private:
    // The quantisation of QuantiseMacroblock, into the levels and the macroblock's record.
    void Quantise(int index, MacroblockInfo& mb, int mquant, int q_scale_type, int intra_dc_precision,
                  bool constantBitRate);

    // The coefficient or level blocks of the picture being coded.
    using PictureBlocks = PictureScratch<std::int16_t>;

    // The macroblocks the quantisation of the last row is told in.
    static constexpr int kLastRowStep = 4;
    // How far the quantisation of a picture has come; a copy starts afresh.
    struct alignas(64) Progress {
        std::atomic<int> quantised{0};  // macroblocks quantised, in order: told at each row's end
                                        // and every kLastRowStep in the last row
        std::atomic<bool> ended{false}; // no more will be
        std::unique_ptr<std::atomic<bool>[]> rowRebuilt;  // per macroblock row
        int rows = 0;
        Progress() = default;
        Progress(const Progress&) {}
        Progress& operator=(const Progress&) { return *this; }
    };

    // Transform and Reconstruct of the macroblocks first .. end - 1 (each touches only its own
    // blocks and area).
    void TransformMacroblocks(const Picture& source, const Picture& prediction,
                              const std::vector<MacroblockInfo>& macroblocks, int first, int end,
                              PictureBlocks& into);
    void ReconstructMacroblocks(const std::vector<MacroblockInfo>& macroblocks, const Picture& prediction,
                                int intra_dc_precision, Picture& reconstruction, int first, int end) const;
    std::int16_t* Coefficients(int macroblock, int block) {
        return coefficients_.values.data() + (static_cast<std::size_t>(macroblock) * blocks_ + block) * 64;
    }
    std::int16_t* MutableLevels(int macroblock, int block) {
        return levels_.values.data() + (static_cast<std::size_t>(macroblock) * blocks_ + block) * 64;
    }
    // Where a block's samples lie, from the corner of its macroblock's part of the component
    // plane, for frame (0) and field (1) DCT.
    struct BlockPlacement {
        int component;
        int offset;  // of the first sample from the macroblock's corner
        int stride;  // between the block's rows
    };
    const BlockPlacement& Placement(int block, bool fieldDct) const {
        return placements_[fieldDct ? 1 : 0][static_cast<std::size_t>(block)];
    }
    // Offset of each component's macroblock corner in its plane.
    std::array<std::size_t, 3> MacroblockCorners(int macroblock) const;
    // The lanes of a scale value 1..112 (null beyond, where the matrix routines serve).
    static const QuantiserLanes* LanesOf(const QuantiserLaneTable& table, int mquant) {
        return mquant >= 1 && mquant <= QuantiserLaneTable::kLargestScale ? &table.ForScale(mquant) : nullptr;
    }
    // Waits until the first macroblocks are quantised; false when the writing ended short of them.
    bool AwaitQuantised(int macroblocksNeeded) const;
    // Waits until the first rows macroblock rows are rebuilt; false as soon as giveUp() is.
    template <typename GiveUp>
    bool AwaitRowsRebuilt(int rows, GiveUp giveUp) const;
    // Asks for the coefficient or level blocks of one macroblock to be brought into the cache.
    void PrefetchBlocks(const std::int16_t* blocks) const;
    // The same for blocks about to be written: the lines are fetched for ownership.
    void PrefetchBlocksForWriting(std::int16_t* blocks) const;
    // Asks for the samples of picture that the macroblocks a few on from the one at corners will
    // read or write, which have mostly left the nearer caches since the step before touched them.
    void PrefetchAhead(const std::array<std::size_t, 3>& corners, const Picture& picture, bool forWriting) const;
    // Rebuilds block index of a macroblock into the reconstruction where that takes no inverse
    // transform (not coded: the prediction; only a DC, or a DC and a last 1: a flat difference or
    // a pattern) and returns false; otherwise leaves its dequantised coefficients in block and
    // returns true.
    bool RebuildBlock(int macroblock, int index, bool coded, bool intra, const QuantiserLanes* lanes, int mquant,
                      int intra_dc_precision, const std::uint8_t* prediction, std::uint8_t* reconstruction, int stride,
                      std::int16_t* block) const;
    // The prediction of a whole macroblock, or of rows of width samples, as its reconstruction.
    void CopyMacroblock(const std::array<std::size_t, 3>& corners, const Picture& prediction,
                        Picture& reconstruction) const;
    static void CopyRows(const std::uint8_t* from, std::uint8_t* to, int stride, int width, int rows);

    VideoGeometry geometry_;
    const RoutineTable* routines_ = nullptr;
    QuantiserMatrix intraMatrix_;
    QuantiserMatrix nonIntraMatrix_;
    // The lanes of both matrices at every scale, shared by the copies of this coder.
    std::shared_ptr<const QuantiserLaneTable> intraLanes_;
    std::shared_ptr<const QuantiserLaneTable> nonIntraLanes_;
    VideoSyntax syntax_ = VideoSyntax::Mpeg1;
    std::optional<BlockKernels> kernels_;
    int blocks_ = 6;
    std::array<std::array<BlockPlacement, 12>, 2> placements_{};
    PictureBlocks coefficients_;
    PictureBlocks aheadCoefficients_;
    PictureBlocks levels_;
    // Each macroblock's record as it was quantised: what its reconstruction needs, apart from
    // what the writing changes afterwards.
    std::vector<MacroblockInfo> quantisedRecords_;
    std::vector<int> aheadScale_;  // the scale a macroblock was quantised with ahead, 0: none
    // WriteAndReconstruct's beside work: the rows each item needs, and the order the threads
    // take the items and the rows' rebuilding in (kept from picture to picture).
    std::vector<int> besideNeeds_, besidePlaces_, besideOrder_;
    Progress progress_;
};

}  // namespace vantorm
