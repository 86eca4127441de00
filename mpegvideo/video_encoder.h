#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "mpegaudio/bitstream_writer.h"
#include "mpegaudio/reporter.h"
#include "mpegvideo/bit_buffer.h"
#include "mpegvideo/block_coding.h"
#include "mpegvideo/frame_input.h"
#include "mpegvideo/group_reencoding.h"
#include "mpegvideo/macroblock_info.h"
#include "mpegvideo/max_bit_rate_embedding.h"
#include "mpegvideo/motion_estimation.h"
#include "mpegvideo/picture_order.h"
#include "mpegvideo/quantiser_matrices.h"
#include "mpegvideo/rate_control.h"
#include "mpegvideo/routine_table.h"
#include "mpegvideo/sequence_headers.h"
#include "mpegvideo/thread_pool.h"
#include "mpegvideo/video_geometry.h"
#include "mpegvideo/video_parameters.h"

namespace vantorm {

// What one coded picture was, in coding order (each field of a field-coded frame is one).
struct CodedPictureInfo {
    PictureType type = PictureType::I;
    int frame = 0;  // display number, counted from the first frame
    int temporal_reference = 0;
    int vbv_delay = 0xFFFF;
    double bits = 0;
    int dualPrimeMacroblocks = 0;  // macroblocks coded with dual prime
};

// The MPEG-1 / MPEG-2 video encoder of one stream. The owner sets the parameters, the picture
// size and the frame range, starts it with BeginVideo, pushes frames with QueueFrame, runs
// CodeNextPicture whenever the three-slot ring is full, marks the end of the input, runs
// CodeNextPicture until it returns false, and closes the stream with EndVideo.
class VideoEncoder {
public:
    explicit VideoEncoder(Reporter& reporter);
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    void SetParameters(const VideoParameters& video) { video_ = video; }
    const VideoParameters& Parameters() const { return video_; }
    void SetPictureSize(int horizontal_size, int vertical_size);
    // Frames first .. last; the job announces 0 .. 16777215 when the count is not known.
    void SetFrameRange(int first, int last);
    void SetProcessorClass(ProcessorClass processorClass) { processorClass_ = processorClass; }
    // Threads that code each picture together (1: the calling thread alone; at most kMaxThreads,
    // and at most one per two macroblock rows of a frame picture, four of a field picture),
    // set before BeginVideo. The stream is the same for every count.
    void SetThreads(int threads) { threads_ = std::clamp(threads, 1, kMaxThreads); }
    int Threads() const { return threads_; }

    // Creates the stream file, allocates the encoder and writes the first sequence header.
    bool BeginVideo(const std::filesystem::path& outputPath);
    // Copies a frame of horizontal_size x vertical_size BGRA pixels; false when the ring is full.
    bool QueueFrame(const std::uint8_t* frame, FrameRowOrder order = FrameRowOrder::BottomRowFirst);
    // The same without a copy where the frame waits for a later conversion: frame's storage is
    // taken and a buffer of the same size left in its place.
    bool QueueFrame(FrameBytes& frame, FrameRowOrder order);
    int QueuedFrames() const { return input_.QueuedFrames(); }
    // No more frames follow: the frame count becomes the number received, so that the last
    // reference picture is the last frame and every frame is coded.
    void MarkInputEnded();
    // Codes the next picture; false when its frame is not in the input yet, when every frame is
    // coded, or after a failure (which also releases the encoder).
    bool CodeNextPicture();
    // Writes the sequence end code and closes the stream; false when the stream could not be
    // written completely.
    bool EndVideo();
    // Frees everything and closes the file; safe to call twice.
    void ReleaseVideo();

    // Codes the group in progress again from its first picture at the same quantiser, as a
    // re-encoding does; false when re-encoding is off or nothing is coded yet. For tests.
    bool RecodeGroup();

    bool Running() const { return running_; }
    bool ReencodingEnabled() const { return reencoding_; }
    const GroupReencoding& GroupBudgets() const { return groups_; }
    // Offsets file of the measured maximum (open for variable-bit-rate MPEG-2 without a maximum).
    const MaxBitRateOffsets& MaxBitRateOffsetsFile() const { return maxRateOffsets_; }
    int PicturesCoded() const { return picturesCoded_; }
    const VideoGeometry& Geometry() const { return geometry_; }
    const std::vector<CodedPictureInfo>& CodedPictures() const { return codedPictures_; }
    const RateControl& RateControlState() const { return rateControl_; }
    // B pictures, which no picture predicts from, are rebuilt only when this is set (for checking
    // the encoder's reconstruction against a decoder's); the stream is the same either way.
    void SetKeepEveryReconstruction(bool keep) { keepEveryReconstruction_ = keep; }
    // The reconstruction of the picture coded last, as a decoder rebuilds it (of a B frame picture
    // only with SetKeepEveryReconstruction).
    const Picture& LastReconstruction() const { return lastType_ == PictureType::B ? auxReference_ : newReference_; }

private:
    bool StartVideo(const std::filesystem::path& outputPath);
    // The frames of the stream: those announced, or those received once the input has ended.
    int FrameCount() const;
    bool WriteSequenceHeaders();
    // The picture header's values for plan, apart from what the coding finds (f_code adjustments,
    // vbv_delay).
    PictureHeaderValues HeaderOf(const PicturePlan& plan) const;
    bool CodePicture(const PicturePlan& plan);
    // Codes the frame of plan as two field pictures into reconstruction, from the frame header.
    bool CodeFieldPictures(const PicturePlan& plan, const PictureHeaderValues& frameHeader, const Picture& source,
                           Picture& reconstruction);
    void AllocateFieldPictures();
    // Group re-encoding: the state at the start of the group, saved and brought back.
    void SaveGroupStart();
    void RestoreGroupStart();
    // At the start of a group: keeps the group just finished or rewinds to code it again.
    void DecideGroup();
    // Variable bit rate with a slice per row: the slices of the rows firstRow .. endRow - 1 at
    // scale mquant, each into its own buffer (rows may be written side by side), and then all of
    // them joined into the stream in order; false when a row could not be written.
    void WriteRowsAhead(const PictureHeaderValues& header, int firstRow, int endRow, int mquant);
    // Each row's refinement and preparation in the search ahead is left to the next picture's
    // writing, beside which it runs from the start, if it would begin when this many rows or fewer
    // remain to be written.
    static constexpr int kLateRows = 4;
    // At constant bit rate with threads, the motion search of the picture after a B picture is
    // run beside the B picture's in-order writing (it needs neither the B picture's records nor
    // its reconstruction): the work for that, empty when the next picture cannot be searched yet.
    BesideWork StartSearchAhead(const PicturePlan& current);
    // Prediction, DCT type, transform (into the second store when ahead) and, at constant bit
    // rate, activity of the macroblock rows firstRow .. endRow - 1.
    void PrepareRows(const Picture& source, const Picture* forward, const Picture* backward,
                     const PictureHeaderValues& header, std::vector<MacroblockInfo>& macroblocks,
                     Picture& prediction, bool ahead, int firstRow, int endRow);
    bool JoinRowsAhead(const PictureHeaderValues& header, int mquant);
    int CurrentQuantiser() const { return reencoding_ ? groups_.CurrentQuantiser() : video_.fixed_mquant; }

    // Everything a group's coding changes, as it was at the group's start.
    struct GroupSnapshot {
        BitstreamWriter::State writer;
        std::vector<std::uint8_t> undoBuffer;
        Picture newReference;  // the only picture a rewind needs back (group_snapshot.cpp)
        const Picture* newSource = nullptr;
        const Picture* oldSource = nullptr;
        const Picture* auxSource = nullptr;
        std::vector<MacroblockInfo> macroblocks;
        BlockCoder coder;
        MotionEstimator motion;
        MotionEstimator fieldMotion[2];
        std::array<MotionEntry, kMotionEntries> motionTable{};
        RateControl rateControl;
        std::size_t codedPictures = 0;
        int picturesCoded = 0;
    };

    Reporter& reporter_;
    VideoParameters video_;
    int horizontalSize_ = 0;
    int verticalSize_ = 0;
    int firstFrame_ = 0;
    int frameCount_ = 0;
    ProcessorClass processorClass_ = ProcessorClass::Plain;
    int threads_ = 1;
    std::unique_ptr<ThreadPool> pool_;  // while running, with more than one thread
    // The pool of the video last ended, whose workers were let go then: joined at the next start
    // or with the encoder, by when they have ended, rather than waited for at the end.
    std::unique_ptr<ThreadPool> endedPool_;

    bool running_ = false;
    bool failed_ = false;
    bool inputEnded_ = false;
    BitstreamWriter out_;
    VideoGeometry geometry_;
    const RoutineTable* routines_ = nullptr;
    QuantiserMatrix intraMatrix_;
    QuantiserMatrix nonIntraMatrix_;
    FrameInput input_;
    MotionEstimator motion_;
    BlockCoder coder_;
    RateControl rateControl_;
    std::vector<MacroblockInfo> macroblocks_;
    Picture newReference_, oldReference_, auxReference_;
    // The frame input's own pictures of the frames being coded.
    const Picture* newSource_ = nullptr;
    const Picture* oldSource_ = nullptr;
    const Picture* auxSource_ = nullptr;
    Picture prediction_;
    Picture predictionAhead_;  // the next picture's, made beside the writing
    // Field pictures: the geometry of one field, a motion estimator per parity (each keeps the
    // reduced images of its own fields), and the pictures of the field being coded.
    VideoGeometry fieldGeometry_;
    MotionEstimator fieldMotion_[2];
    BlockCoder fieldCoder_;
    std::vector<MacroblockInfo> fieldMacroblocks_;
    Picture fieldSource_, fieldPrediction_, fieldReconstruction_;
    Picture fieldForwardSource_, fieldForwardReference_, fieldBackwardSource_, fieldBackwardReference_;
    Picture fieldForwardOpposite_, fieldBackwardOpposite_;  // the reference fields of the other parity
    // The slices of a picture gathered before they join the stream: all of them, or one row each.
    // The search run beside the writing of the picture before: the plan it was made for, its
    // records, and the search's state before it, restored when the plan has changed meanwhile
    // (as when the input ends sooner than planned).
    struct SearchAhead {
        bool valid = false;
        PicturePlan plan;
        MotionPictures pictures;
        std::vector<MacroblockInfo> macroblocks;
        MotionEstimator before;
        // The rows' prediction and transform made too, with these references and header.
        bool prepared = false;
        const Picture* forward = nullptr;
        const Picture* backward = nullptr;
        PictureHeaderValues header;
    };
    SearchAhead ahead_;
    std::atomic<bool> aheadBegun_{false};  // the search ahead has begun: its first items are done
    std::atomic<int> aheadBandsDone_{0};   // of those first items
    std::vector<std::atomic<bool>> aheadRowsSearched_;  // per row: its full-pel searches are done
    // Per row: its refinement and preparation were left to the picture's own writing, as they
    // would have begun with the writing before nearly done.
    std::vector<std::atomic<bool>> aheadRowsLate_;
    std::vector<int> lateRows_;                   // those rows, of the picture being coded
    std::vector<std::atomic<std::uint64_t>> rowsReady_;  // a bit per row: ready for the writing

    BitBuffer pictureBits_;
    std::vector<BitBuffer> rowBits_;
    std::vector<char> rowWritten_;
    int picturesCoded_ = 0;
    std::vector<CodedPictureInfo> codedPictures_;
    PictureType lastType_ = PictureType::I;

    std::filesystem::path outputPath_;
    MaxBitRateOffsets maxRateOffsets_;
    bool reencoding_ = false;
    bool keepEveryReconstruction_ = false;
    GroupReencoding groups_;
    GroupSnapshot groupStart_;
};

}  // namespace vantorm
