#include "mpegaudio/pcm_input_queue.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vantorm {

bool PcmInputQueue::Start(const std::uint8_t* firstBlock, std::size_t length) {
    Release();
    if (firstBlock == nullptr || length == 0 || length > kMaxBlockBytes) return false;
    capacity_ = kMaxBlockBytes;
    for (auto& slot : slots_) {
        slot.reset(new (std::nothrow) std::uint8_t[capacity_]);
        if (!slot) return false;
    }
    work_.reset(new (std::nothrow) std::uint8_t[capacity_]);
    if (!work_) return false;
    std::memcpy(slots_[0].get(), firstBlock, length);
    slotLength_[0] = length;
    writeIndex_ = 1;
    readIndex_ = 0;
    queued_ = 1;
    return Take();
}

PcmInputQueue::PushResult PcmInputQueue::Push(const std::uint8_t* block, std::size_t length) {
    if (length > capacity_) return PushResult::kTooLong;
    if (queued_ >= kMaxQueued || inputEnded_ || !work_) return PushResult::kFull;
    std::memcpy(slots_[writeIndex_].get(), block, length);
    slotLength_[writeIndex_] = length;
    writeIndex_ = (writeIndex_ + 1) % 3;
    ++queued_;
    return PushResult::kQueued;
}

bool PcmInputQueue::Take() {
    if (queued_ == 0) {
        workLength_ = 0;
        workPosition_ = 0;
        return false;
    }
    std::memcpy(work_.get(), slots_[readIndex_].get(), slotLength_[readIndex_]);
    workLength_ = slotLength_[readIndex_];
    workPosition_ = 0;
    readIndex_ = (readIndex_ + 1) % 3;
    --queued_;
    sampleCounter_ += static_cast<std::uint32_t>(workLength_ / 4);
    return true;
}

std::size_t PcmInputQueue::CopyFromWork(std::uint8_t* out, std::size_t wanted) {
    const std::size_t count = std::min(wanted, workLength_ - workPosition_);
    std::memcpy(out, work_.get() + workPosition_, count);
    workPosition_ += count;
    return count;
}

int PcmInputQueue::ReadValues(std::int16_t* out, int n) {
    if (!work_) return 0;
    if (workPosition_ >= workLength_ && !Take()) return 0;
    const std::size_t wanted = 2 * static_cast<std::size_t>(n);
    std::uint8_t bytes[2 * 2304];
    std::size_t copied = CopyFromWork(bytes, wanted);
    bool taken = workPosition_ < workLength_ || Take();
    while (copied < wanted && taken) {
        copied += CopyFromWork(bytes + copied, wanted - copied);
        if (workPosition_ >= workLength_) taken = Take();
    }
    if (copied < 2) return 0;
    std::memset(bytes + copied, 0, wanted - copied);
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    return n;
}

void PcmInputQueue::Release() {
    for (auto& slot : slots_) slot.reset();
    work_.reset();
    slotLength_.fill(0);
    capacity_ = workLength_ = workPosition_ = 0;
    writeIndex_ = readIndex_ = queued_ = 0;
    inputEnded_ = false;
    sampleCounter_ = 0;
}

}  // namespace vantorm
