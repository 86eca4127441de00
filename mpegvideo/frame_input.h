#pragma once

#include <cstdint>
#include <vector>

#include "mpegvideo/colour_conversion.h"
#include "mpegvideo/routine_table.h"
#include "mpegvideo/thread_pool.h"
#include "mpegvideo/video_geometry.h"
#include "mpegvideo/video_parameters.h"

namespace vantorm {

// Row order of a pushed 32-bit frame.
enum class FrameRowOrder { BottomRowFirst, TopRowFirst };

// The encoder's frame input: a ring of three BGRA frame slots that pushes fill, and a reordering
// store of the last N + 1 converted pictures from which the coding steps take frames in coding
// order. Frames are converted to YCbCr in the coded chroma format as they enter the store.
class FrameInput {
public:
    // Sizes the ring and the store; false when memory runs out (the message names what failed).
    // With a pool (which must outlive the input) every frame is converted by all its threads.
    bool Allocate(const VideoParameters& video, const VideoGeometry& geometry, const RoutineTable& routines,
                  const char*& failedItem, ThreadPool* pool = nullptr);
    void Release();

    // Copies a frame of horizontal_size x vertical_size BGRA pixels into the next free slot;
    // false when all three slots are full.
    bool QueueFrame(const std::uint8_t* frame, FrameRowOrder order);
    int QueuedFrames() const { return count_; }
    // Frames pushed since the start.
    int FramesReceived() const { return received_; }

    // Whether frame a (display number counted from 0) can be delivered with the frames queued now.
    bool CanGetFrame(int a) const;
    // Copies frame a into the destination, converting frames from the ring as needed.
    bool GetFrame(int a, Picture& destination);

    // With a pool: converts the k-th frame waiting in the ring (0 = the oldest) into a picture of
    // its own, which GetFrame then takes instead of converting it; nothing when it is converted
    // already or k is beyond the frames waiting. Calls for different k may run on different
    // threads at once, beside anything that leaves the input alone.
    void ConvertAhead(int k);

private:
    // The planes one conversion works in.
    struct ConversionPlanes {
        std::vector<std::uint8_t> fullCb, fullCr;  // full-resolution chroma (not for 4:4:4)
        std::vector<std::uint8_t> halfCb, halfCr;  // half-width chroma (4:2:0)
        void Allocate(const VideoGeometry& geometry);
    };
    // A ring slot's frame converted ahead of its time.
    struct ConvertedAhead {
        Picture picture;
        ConversionPlanes planes;
        bool ready = false;
    };

    void ConvertOldestFrame(Picture& slot);
    // Converts frame into slot, with the pool's threads or (pool null) on the calling thread.
    void ConvertFrame(const std::uint8_t* frame, Picture& slot, ConversionPlanes& planes, ThreadPool* pool);
    // Colour conversion, column extension and horizontal chroma filter of picture rows
    // first .. end - 1 of frame into slot.
    void ConvertRows(const std::uint8_t* frame, Picture& slot, ConversionPlanes& planes, int first, int end);
    // The vertical chroma filter (4:2:0) of the output rows of one band of one component.
    void FilterBand(int component, int band, const ConversionPlanes& planes, Picture& slot, int worker);
    int BandRows() const;

    VideoParameters video_;
    VideoGeometry geometry_;
    const RoutineTable* routines_ = nullptr;
    const ColourCoefficients* coefficients_ = nullptr;

    std::vector<std::vector<std::uint8_t>> ring_;
    int writeIndex_ = 0;
    int readIndex_ = 0;
    int count_ = 0;
    int received_ = 0;

    std::vector<Picture> store_;
    int origin_ = 0;

    ConversionPlanes planes_;
    std::vector<ConvertedAhead> ahead_;  // per ring slot, with a pool

    ThreadPool* pool_ = nullptr;
    // The vertical filter with a pool: output rows in bands, each band filtered by one worker into
    // its own scratch rows.
    int bands_ = 1;
    std::vector<std::vector<std::uint8_t>> bandScratch_;  // per worker
};

}  // namespace vantorm
