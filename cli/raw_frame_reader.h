#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mpegvideo/frame_bytes.h"

namespace vantorm {

// Reads a stream of raw frames of one size from a file or from standard input, a whole frame per
// read straight into one frame buffer (no stdio buffer in between). The file is not mapped: a file
// cut short by another program while it is read must end in a read error, not a bus error.
// With frames read ahead, a thread of the reader's own reads the next frames while the caller
// codes the one it has, so the copying out of the system's file cache leaves the coding thread.
class RawFrameReader {
public:
    RawFrameReader() = default;
    ~RawFrameReader();
    RawFrameReader(const RawFrameReader&) = delete;
    RawFrameReader& operator=(const RawFrameReader&) = delete;

    // path "-" is standard input. framesAhead 0 reads each frame when it is asked for. false when
    // the file cannot be opened.
    bool Open(const std::string& path, std::size_t frameBytes, int framesAhead = 0);

    enum class Result { Frame, End, ReadError };
    // The next frame's buffer (valid until the next call, and until then the caller's to trade
    // for another of the same size with FrameBytes::Swap, which the reader then reads into); at
    // the end, partialBytes counts the bytes of an incomplete last frame, which are ignored.
    Result Next(FrameBytes*& frame, std::size_t& partialBytes);

private:
    // One frame buffer of the ring and what reading into it gave.
    struct Slot {
        // Aligned: the system's copy out of its file cache into a buffer at malloc's 16-byte
        // offset was an eighth of a one-thread encode, six times what it is now.
        FrameBytes data;
        Result result = Result::Frame;
        std::size_t partialBytes = 0;
    };
    // Reads one frame into slot; waits on the descriptor and on stopEvent_ (when it is open), so
    // that a reader waiting for a pipe can be stopped.
    void ReadFrame(Slot& slot);
    void ReadAheadLoop();
    // A reader that finds the ring full sleeps until this many slots are free (half the ring, at
    // least two, or one where the ring has no more), so that the caller wakes it for a few frames
    // at a time: each wake-up costs the caller a system call.
    long ReaderWakeFree() const {
        const long slots = static_cast<long>(slots_.size());
        return std::min(std::max(2L, slots / 2), slots - 1);
    }
    bool WaitReadable();

    int descriptor_ = -1;
    bool ownDescriptor_ = false;
    std::size_t frameBytes_ = 0;
    Slot single_;

    // Read ahead: slots_ is a ring; the reader fills slots [taken_ + 1 .. filled_), the caller
    // holds slot taken_ % size until its next call.
    std::vector<Slot> slots_;
    // The counts are watched without the lock; a side that sleeps says so, and the other wakes it
    // under the lock.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::atomic<long> filled_{0};   // slots filled so far
    std::atomic<long> taken_{-1};   // the slot the caller holds
    std::atomic<bool> stopping_{false};
    std::atomic<bool> ended_{false};  // the reader has put its last result
    std::atomic<bool> readerSleeping_{false};
    std::atomic<bool> callerSleeping_{false};
    int stopEvent_ = -1;
    std::thread thread_;
};

}  // namespace vantorm
