#include "mpegvideo/frame_input.h"

#include <algorithm>
#include <new>

namespace vantorm {

namespace {
constexpr int kSlots = 3;
}  // namespace

bool FrameInput::Allocate(const VideoParameters& video, const VideoGeometry& geometry, const RoutineTable& routines,
                          const char*& failedItem, ThreadPool* pool) {
    gopLength_ = video.gop_length;
    taken_ = count_ = received_ = 0;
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
    return conversion_.Allocate(video, geometry, routines, pool, failedItem);
}

void FrameInput::Release() {
    pictures_ = {};
    conversion_.Release();
    taken_ = count_ = 0;
}

bool FrameInput::QueueFrame(const std::uint8_t* frame, FrameRowOrder order) {
    // The frame's picture last held frame received_ - (N + 4), which has left the store: with
    // fewer than three frames waiting, the newest frame taken is at least received_ - 3.
    if (count_ >= kSlots || pictures_.empty()) return false;
    conversion_.Convert(frame, order, PictureOf(received_));
    ++count_;
    ++received_;
    return true;
}

bool FrameInput::CanGetFrame(int a) const { return a < taken_ || a - taken_ < count_; }

const Picture* FrameInput::GetFrame(int a) {
    if (a < 0 || a < taken_ - 1 - gopLength_ || pictures_.empty()) return nullptr;
    if (a >= taken_) {
        if (a - taken_ >= count_) return nullptr;
        count_ -= a + 1 - taken_;
        taken_ = a + 1;
    }
    return &PictureOf(a);
}

}  // namespace vantorm
