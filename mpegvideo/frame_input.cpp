#include "mpegvideo/frame_input.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vantorm {
namespace {

// Repeats the last used column and row of a plane into the rest of the coded area.
void ExtendPlane(std::uint8_t* plane, int width, int height, int usedWidth, int usedHeight) {
    for (int y = 0; y < usedHeight; ++y) {
        std::uint8_t* row = plane + static_cast<std::size_t>(y) * width;
        std::memset(row + usedWidth, row[usedWidth - 1], static_cast<std::size_t>(width - usedWidth));
    }
    const std::uint8_t* last = plane + static_cast<std::size_t>(usedHeight - 1) * width;
    for (int y = usedHeight; y < height; ++y)
        std::memcpy(plane + static_cast<std::size_t>(y) * width, last, static_cast<std::size_t>(width));
}

template <typename Fill>
bool TryAllocate(Fill fill, const char* item, const char*& failedItem) {
    try {
        fill();
        return true;
    } catch (const std::bad_alloc&) {
        failedItem = item;
        return false;
    }
}

}  // namespace

bool FrameInput::Allocate(const VideoParameters& video, const VideoGeometry& geometry, const RoutineTable& routines,
                          const char*& failedItem) {
    video_ = video;
    geometry_ = geometry;
    routines_ = &routines;
    coefficients_ = &ColourCoefficientsFor(video.matrix_coefficients);
    writeIndex_ = readIndex_ = count_ = received_ = 0;
    origin_ = -video.gop_length - 1;
    const std::size_t full = geometry.LumaSize();
    if (!TryAllocate([&] {
            store_.assign(static_cast<std::size_t>(video.gop_length + 1), Picture{});
            for (Picture& slot : store_) slot.Allocate(geometry);
        }, "picture buffers", failedItem))
        return false;
    if (geometry.chroma_format != 3) {
        if (!TryAllocate([&] { fullCb_.assign(full, 0); }, "u444", failedItem)) return false;
        if (!TryAllocate([&] { fullCr_.assign(full, 0); }, "v444", failedItem)) return false;
    }
    if (geometry.chroma_format == 1) {
        if (!TryAllocate([&] { halfCb_.assign(full / 2, 0); }, "u422", failedItem)) return false;
        if (!TryAllocate([&] { halfCr_.assign(full / 2, 0); }, "v422", failedItem)) return false;
    }
    return TryAllocate([&] { ring_.assign(3, std::vector<std::uint8_t>(full * 4, 0)); }, "input frames", failedItem);
}

void FrameInput::Release() {
    ring_.clear();
    store_.clear();
    fullCb_ = {};
    fullCr_ = {};
    halfCb_ = {};
    halfCr_ = {};
    count_ = 0;
}

bool FrameInput::QueueFrame(const std::uint8_t* frame, FrameRowOrder order) {
    if (count_ >= 3 || ring_.empty()) return false;
    std::uint8_t* slot = ring_[static_cast<std::size_t>(writeIndex_)].data();
    const std::size_t rowBytes = static_cast<std::size_t>(geometry_.horizontal_size) * 4;
    const std::size_t slotStride = static_cast<std::size_t>(geometry_.width) * 4;
    const int rows = geometry_.vertical_size;
    // Slots hold frames bottom row first, as the job pushes them.
    for (int row = 0; row < rows; ++row) {
        const int slotRow = order == FrameRowOrder::BottomRowFirst ? row : rows - 1 - row;
        std::memcpy(slot + slotStride * static_cast<std::size_t>(slotRow), frame + rowBytes * row, rowBytes);
    }
    writeIndex_ = (writeIndex_ + 1) % 3;
    ++count_;
    ++received_;
    return true;
}

bool FrameInput::CanGetFrame(int a) const {
    const int n = video_.gop_length;
    return a <= origin_ + n || a - origin_ - n <= count_;
}

void FrameInput::ConvertOldestFrame(Picture& slot) {
    const std::uint8_t* frame = ring_[static_cast<std::size_t>(readIndex_)].data();
    readIndex_ = (readIndex_ + 1) % 3;
    --count_;

    const VideoGeometry& g = geometry_;
    const bool direct = g.chroma_format == 3;
    std::uint8_t* cb = direct ? slot.Plane(1) : fullCb_.data();
    std::uint8_t* cr = direct ? slot.Plane(2) : fullCr_.data();
    const std::size_t frameStride = static_cast<std::size_t>(g.width) * 4;
    for (int y = 0; y < g.vertical_size; ++y) {
        const std::uint8_t* row = frame + frameStride * static_cast<std::size_t>(g.vertical_size - 1 - y);
        const std::size_t offset = static_cast<std::size_t>(y) * g.width;
        routines_->convertRow(row, g.horizontal_size, *coefficients_, slot.Plane(0) + offset, cb + offset,
                              cr + offset);
    }
    ExtendPlane(slot.Plane(0), g.width, g.height, g.horizontal_size, g.vertical_size);
    if (video_.grey) return;
    ExtendPlane(cb, g.width, g.height, g.horizontal_size, g.vertical_size);
    ExtendPlane(cr, g.width, g.height, g.horizontal_size, g.vertical_size);
    const bool mpeg1Taps = video_.IsMpeg1();
    if (g.chroma_format == 2) {
        FilterChromaHorizontal(cb, g.width, g.width, g.height, slot.Plane(1), g.chroma_width, mpeg1Taps);
        FilterChromaHorizontal(cr, g.width, g.width, g.height, slot.Plane(2), g.chroma_width, mpeg1Taps);
    } else if (g.chroma_format == 1) {
        const int half = g.width / 2;
        FilterChromaHorizontal(cb, g.width, g.width, g.height, halfCb_.data(), half, mpeg1Taps);
        FilterChromaHorizontal(cr, g.width, g.width, g.height, halfCr_.data(), half, mpeg1Taps);
        const bool progressive = video_.progressive_frame != 0;
        FilterChromaVertical(halfCb_.data(), half, half, g.height, slot.Plane(1), g.chroma_width, progressive);
        FilterChromaVertical(halfCr_.data(), half, half, g.height, slot.Plane(2), g.chroma_width, progressive);
    }
}

bool FrameInput::GetFrame(int a, Picture& destination) {
    const int n = video_.gop_length;
    int index;
    if (a > origin_ + n) {
        const int missing = a - origin_ - n;
        if (missing > count_) return false;
        const int shift = std::min(missing, n + 1);
        std::rotate(store_.begin(), store_.begin() + shift, store_.end());
        origin_ += missing;
        for (int k = n - missing + 1; k <= n; ++k) {
            if (k >= 0)
                ConvertOldestFrame(store_[static_cast<std::size_t>(k)]);
            else
                ConvertOldestFrame(store_[0]);  // a frame that falls out of the store at once
        }
        index = n;
    } else {
        index = a - origin_;
        if (index < 0) return false;
    }
    const Picture& slot = store_[static_cast<std::size_t>(index)];
    destination.planes[0] = slot.planes[0];
    if (video_.grey) {
        std::fill(destination.planes[1].begin(), destination.planes[1].end(), std::uint8_t{128});
        std::fill(destination.planes[2].begin(), destination.planes[2].end(), std::uint8_t{128});
    } else {
        destination.planes[1] = slot.planes[1];
        destination.planes[2] = slot.planes[2];
    }
    return true;
}

}  // namespace vantorm
