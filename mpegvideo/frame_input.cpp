#include "mpegvideo/frame_input.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vantorm {

namespace {
constexpr int kSlots = 3;
}  // namespace

bool FrameInput::Allocate(const VideoParameters& video, const VideoGeometry& geometry, const RoutineTable& routines,
                          const char*& failedItem, ThreadPool* pool) {
    gopLength_ = video.gop_length;
    pool_ = pool != nullptr && pool->Threads() > 1 ? pool : nullptr;
    taken_ = count_ = received_ = 0;
    waiting_.clear();
    try {
        pictures_.assign(static_cast<std::size_t>(video.gop_length + 1 + kSlots), Picture{});
        for (Picture& picture : pictures_) {
            picture.Allocate(geometry);
            // Grey pictures keep this chroma: the conversion never writes it.
            if (video.grey) {
                std::fill(picture.planes[1].begin(), picture.planes[1].end(), std::uint8_t{128});
                std::fill(picture.planes[2].begin(), picture.planes[2].end(), std::uint8_t{128});
            }
        }
    } catch (const std::bad_alloc&) {
        failedItem = "picture buffers";
        return false;
    }
    conversion_.Configure(video, geometry, routines);
    if (!conversion_.AllocateScratch(scratch_, pool_ != nullptr ? pool_->Threads() : 1, failedItem)) return false;
    if (pool_ == nullptr) return true;
    try {
        waiting_ = std::vector<Waiting>(kSlots);
        for (Waiting& slot : waiting_) {
            slot.pixels.Allocate(static_cast<std::size_t>(geometry.horizontal_size) * geometry.vertical_size * 4);
            if (!conversion_.AllocateScratch(slot.scratch, 1, failedItem)) return false;
        }
    } catch (const std::bad_alloc&) {
        failedItem = "input frames";
        return false;
    }
    return true;
}

void FrameInput::Release() {
    pictures_ = {};
    scratch_ = {};
    waiting_ = std::vector<Waiting>();
    taken_ = count_ = 0;
}

bool FrameInput::QueueFrame(const std::uint8_t* frame, FrameRowOrder order) {
    // The frame's picture last held frame received_ - (N + 4), which has left the store: with
    // fewer than three frames waiting, the newest frame taken is at least received_ - 3. With a
    // pool the picture is written later, before the frame is taken.
    if (count_ >= kSlots || pictures_.empty()) return false;
    if (waiting_.empty()) {
        conversion_.Convert(frame, order, PictureOf(received_), scratch_, nullptr);
    } else {
        Waiting& slot = WaitingOf(received_);
        const std::size_t bytes = slot.pixels.size();
        constexpr std::size_t kPiece = 64 * 1024;
        ParallelFor(pool_, static_cast<int>((bytes + kPiece - 1) / kPiece), [&](int first, int end, int) {
            const std::size_t begin = kPiece * static_cast<std::size_t>(first);
            std::memcpy(slot.pixels.data() + begin, frame + begin, std::min(bytes, kPiece * static_cast<std::size_t>(end)) - begin);
        });
        slot.order = order;
        slot.converted = false;
    }
    ++count_;
    ++received_;
    return true;
}

bool FrameInput::QueueFrame(FrameBytes& frame, FrameRowOrder order) {
    if (waiting_.empty() || count_ >= kSlots || pictures_.empty() ||
        frame.size() != WaitingOf(received_).pixels.size())
        return QueueFrame(frame.data(), order);
    Waiting& slot = WaitingOf(received_);
    slot.pixels.Swap(frame);
    slot.order = order;
    slot.converted = false;
    ++count_;
    ++received_;
    return true;
}

bool FrameInput::CanGetFrame(int a) const { return a < taken_ || a - taken_ < count_; }

const Picture* FrameInput::GetFrame(int a) {
    if (a < 0 || a < taken_ - 1 - gopLength_ || pictures_.empty()) return nullptr;
    if (a >= taken_) {
        if (a - taken_ >= count_) return nullptr;
        for (int frame = taken_; frame <= a && !waiting_.empty(); ++frame) {
            Waiting& slot = WaitingOf(frame);
            AwaitStarted(slot);
            if (!slot.converted) conversion_.Convert(slot.pixels.data(), slot.order, PictureOf(frame), scratch_, pool_);
        }
        count_ -= a + 1 - taken_;
        taken_ = a + 1;
    }
    return &PictureOf(a);
}

const Picture* FrameInput::PeekFrame(int a) {
    if (a < taken_) return GetFrame(a);
    if (a - taken_ >= count_ || pictures_.empty()) return nullptr;
    for (int frame = taken_; frame <= a; ++frame) {
        if (waiting_.empty()) continue;  // converted as it was pushed
        Waiting& slot = WaitingOf(frame);
        AwaitStarted(slot);
        if (slot.converted) continue;
        conversion_.Convert(slot.pixels.data(), slot.order, PictureOf(frame), scratch_, pool_);
        slot.converted = true;
    }
    return &PictureOf(a);
}

const Picture* FrameInput::PeekFrameBegun(int a, const std::atomic<bool>*& ready) {
    ready = nullptr;
    if (waiting_.empty() || a < taken_) return PeekFrame(a);
    if (a - taken_ >= count_ || pictures_.empty()) return nullptr;
    for (int k = 0; k <= a - taken_; ++k)
        if (const int frame = StartConversion(k); frame >= 0)
            pool_->StartBackground([this, frame] { ConvertStarted(frame); });
    const Waiting& slot = WaitingOf(a);
    if (slot.started) ready = &slot.finished;
    return &PictureOf(a);
}

int FrameInput::StartConversion(int k) {
    if (!AwaitsConversion(k)) return -1;
    const int frame = taken_ + k;
    Waiting& slot = WaitingOf(frame);
    slot.converted = slot.started = true;
    slot.finished.store(false, std::memory_order_relaxed);
    return frame;
}

void FrameInput::ConvertStarted(int frame) {
    Waiting& slot = WaitingOf(frame);
    conversion_.Convert(slot.pixels.data(), slot.order, PictureOf(frame), slot.scratch, nullptr);
    slot.finished.store(true, std::memory_order_release);
}

void FrameInput::AwaitStarted(Waiting& slot) {
    if (!slot.started) return;
    SpinWait wait;
    while (!slot.finished.load(std::memory_order_acquire)) wait.Pause();
    slot.started = false;
}

void FrameInput::ConvertAhead(int k) {
    if (const int frame = StartConversion(k); frame >= 0) ConvertStarted(frame);
}

}  // namespace vantorm
