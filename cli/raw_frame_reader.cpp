#include "cli/raw_frame_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "mpegvideo/thread_pool.h"

namespace vantorm {

RawFrameReader::~RawFrameReader() {
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_.store(true);
        }
        changed_.notify_all();
        const std::uint64_t one = 1;
        // The reader may wait in poll() for a pipe that gives nothing: the event ends the wait.
        if (write(stopEvent_, &one, sizeof one) < 0) {
        }
        thread_.join();
    }
    if (stopEvent_ >= 0) close(stopEvent_);
    if (ownDescriptor_) close(descriptor_);
}

bool RawFrameReader::Open(const std::string& path, std::size_t frameBytes, int framesAhead) {
    frameBytes_ = frameBytes;
    if (path == "-") {
        descriptor_ = STDIN_FILENO;
    } else {
        descriptor_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor_ < 0) return false;
        ownDescriptor_ = true;
    }
    // A file given as standard input is read from where its position stands.
    if (framesAhead > 0) {
        stopEvent_ = eventfd(0, EFD_CLOEXEC);
        if (stopEvent_ >= 0) {
            slots_.resize(static_cast<std::size_t>(framesAhead) + 1);
            for (Slot& slot : slots_) slot.data.Allocate(frameBytes);
            try {
                thread_ = std::thread([this] { ReadAheadLoop(); });
                return true;
            } catch (const std::system_error&) {
                slots_.clear();  // no thread to be had: read on the caller
            }
        }
    }
    single_.data.Allocate(frameBytes);
    return true;
}

bool RawFrameReader::WaitReadable() {
    if (stopEvent_ < 0) return true;
    pollfd waits[2] = {{descriptor_, POLLIN, 0}, {stopEvent_, POLLIN, 0}};
    for (;;) {
        const int ready = poll(waits, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return true;  // let read() report what is wrong
        if (waits[1].revents != 0) return false;
        return true;
    }
}

void RawFrameReader::ReadFrame(Slot& slot) {
    slot.partialBytes = 0;
    std::size_t got = 0;
    while (got < frameBytes_) {
        if (!WaitReadable()) {
            slot.result = Result::End;  // stopped: nobody takes this frame
            return;
        }
        const ssize_t n = read(descriptor_, slot.data.data() + got, frameBytes_ - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            slot.result = Result::ReadError;
            return;
        }
        if (n == 0) {
            slot.partialBytes = got;
            slot.result = Result::End;
            return;
        }
        got += static_cast<std::size_t>(n);
    }
    slot.result = Result::Frame;
}

void RawFrameReader::ReadAheadLoop() {
    const long ring = static_cast<long>(slots_.size());
    const long wakeFree = ReaderWakeFree();
    for (long next = 0;; ++next) {
        // The slot the caller holds is not written; the others, once taken, are free.
        if (next - taken_.load() >= ring) {
            std::unique_lock<std::mutex> lock(mutex_);
            readerSleeping_.store(true);
            changed_.wait(lock, [&] { return stopping_.load() || ring - (next - taken_.load()) >= wakeFree; });
            readerSleeping_.store(false);
        }
        if (stopping_.load()) return;
        Slot& slot = slots_[static_cast<std::size_t>(next % ring)];
        ReadFrame(slot);
        // The count first: a caller that sees the end must also see the slot that holds it.
        filled_.store(next + 1);
        ended_.store(slot.result != Result::Frame);
        if (callerSleeping_.load()) {
            std::lock_guard<std::mutex> lock(mutex_);
            changed_.notify_all();
        }
        if (slot.result != Result::Frame) return;
    }
}

RawFrameReader::Result RawFrameReader::Next(FrameBytes*& frame, std::size_t& partialBytes) {
    Slot* slot = &single_;
    if (slots_.empty()) {
        ReadFrame(single_);
    } else {
        const long ring = static_cast<long>(slots_.size());
        // After the last result every later call gives it again.
        long taken = taken_.load();
        if (!(ended_.load() && taken + 1 >= filled_.load())) taken_.store(++taken);
        if (readerSleeping_.load() && ring - (filled_.load() - taken) >= ReaderWakeFree()) {
            std::lock_guard<std::mutex> lock(mutex_);
            changed_.notify_all();
        }
        // The reader is mostly ahead; where it is not, a short watch saves waking this thread.
        const auto ready = [&] { return filled_.load() > taken; };
        SpinWait wait;
        for (int look = 0; look < 256 && !ready(); ++look) wait.Pause();
        if (!ready()) {
            std::unique_lock<std::mutex> lock(mutex_);
            callerSleeping_.store(true);
            changed_.wait(lock, ready);
            callerSleeping_.store(false);
        }
        slot = &slots_[static_cast<std::size_t>(taken % ring)];
    }
    partialBytes = slot->partialBytes;
    if (slot->result == Result::Frame) frame = &slot->data;
    return slot->result;
}

}  // namespace vantorm
