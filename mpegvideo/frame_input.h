#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "mpegvideo/frame_bytes.h"
#include "mpegvideo/frame_conversion.h"
#include "mpegvideo/routine_table.h"
#include "mpegvideo/thread_pool.h"
#include "mpegvideo/video_geometry.h"
#include "mpegvideo/video_parameters.h"

namespace vantorm {

// The encoder's frame input: the ring of three input slots that pushes fill and the reordering
// store of the last N + 1 frames the coding steps took, from which they take frames in coding
// order. Frames are converted to YCbCr in the coded chroma format straight into the picture that
// holds them until they leave the store, and the coding steps use that picture itself: one ring
// of N + 4 pictures holds both the store and the slots. On one thread a frame is converted as it
// is pushed; with a pool it is copied, and converted beside the coding of pictures
// (StartConversion and ConvertStarted, or ConvertAhead) or else when it is taken.
class FrameInput {
public:
    // Sizes the pictures; false when memory runs out (the message names what failed). With a
    // pool (which must outlive the input) every frame is converted by all its threads.
    bool Allocate(const VideoParameters& video, const VideoGeometry& geometry, const RoutineTable& routines,
                  const char*& failedItem, ThreadPool* pool = nullptr);
    void Release();

    // Takes a frame of horizontal_size x vertical_size BGRA pixels into the next free slot;
    // false when all three slots are full.
    bool QueueFrame(const std::uint8_t* frame, FrameRowOrder order);
    // The same, where a slot that keeps the pixels for a later conversion takes frame's storage
    // and leaves its own in frame (of the same size, contents undefined) instead of copying.
    bool QueueFrame(FrameBytes& frame, FrameRowOrder order);
    int QueuedFrames() const { return count_; }
    // Frames pushed since the start.
    int FramesReceived() const { return received_; }

    // Whether frame a (display number counted from 0) can be delivered with the frames queued now.
    bool CanGetFrame(int a) const;
    // Frame a, taking the frames up to it from the slots into the store; null when it is not
    // queued yet or has left the store. The picture stays as it is at least until frame a + N + 1
    // has been taken.
    const Picture* GetFrame(int a);

    // Frame a as GetFrame gives it, for a look ahead: the frames up to it are converted, but stay
    // in the slots, so that pushes find as many free slots as before; null when it is not queued
    // yet or has left the store.
    const Picture* PeekFrame(int a);
    // PeekFrame without waiting, with a pool: the frames up to a not yet converted begin their
    // conversions on the pool's workers (as StartConversion), and ready names the flag that is set
    // once frame a's is done (null where it is done already).
    const Picture* PeekFrameBegun(int a, const std::atomic<bool>*& ready);

    // With a pool: converts the k-th frame waiting in the slots (0 = the oldest), unless it is
    // converted already or k is beyond the frames waiting. Calls for different k may run on
    // different threads at once, beside anything that leaves the input alone.
    void ConvertAhead(int k);
    // Whether ConvertAhead(k) has a conversion to make.
    bool AwaitsConversion(int k) const {
        return !waiting_.empty() && k >= 0 && k < count_ &&
               !waiting_[static_cast<std::size_t>(taken_ + k) % waiting_.size()].converted;
    }
    // With a pool: begins the conversion of the k-th frame waiting, where AwaitsConversion(k),
    // for ConvertStarted on another thread; the frame's number, or -1. The conversion may go on
    // beside anything but Release: GetFrame and PeekFrame wait for it where they need the frame.
    int StartConversion(int k);
    void ConvertStarted(int frame);

private:
    Picture& PictureOf(int frame) { return pictures_[static_cast<std::size_t>(frame) % pictures_.size()]; }

    // A frame waiting in a slot, with a pool: its pixels as pushed, and the buffers of its
    // conversion ahead on one thread.
    struct Waiting {
        FrameBytes pixels;
        FrameRowOrder order = FrameRowOrder::TopRowFirst;
        bool converted = false;  // or begun by StartConversion
        bool started = false;    // by StartConversion, and not yet waited for
        std::atomic<bool> finished{false};  // the conversion StartConversion began is done
        FrameConversion::Scratch scratch;
    };
    // Waits for the conversion StartConversion began in the slot, if any.
    static void AwaitStarted(Waiting& slot);
    Waiting& WaitingOf(int frame) { return waiting_[static_cast<std::size_t>(frame) % waiting_.size()]; }

    int gopLength_ = 0;
    ThreadPool* pool_ = nullptr;
    FrameConversion conversion_;
    FrameConversion::Scratch scratch_;  // of the conversions on the calling thread or the whole pool
    std::vector<Waiting> waiting_;      // with a pool of several threads
    std::vector<Picture> pictures_;
    int taken_ = 0;  // frames taken into the store: 0 .. taken_ - 1
    int count_ = 0;  // frames in the slots: taken_ .. taken_ + count_ - 1
    int received_ = 0;
};

}  // namespace vantorm
