#include "mpegvideo/frame_conversion.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vantorm {
namespace {

// Picture rows converted before the vertical filter catches up, on one thread: enough to keep
// the filter's calls long, few enough that the rows it reads are still in the cache.
constexpr int kBandRows = 16;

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

bool FrameConversion::Allocate(const VideoParameters& video, const VideoGeometry& geometry,
                               const RoutineTable& routines, ThreadPool* pool, const char*& failedItem) {
    video_ = video;
    geometry_ = geometry;
    routines_ = &routines;
    coefficients_ = &ColourCoefficientsFor(video.matrix_coefficients);
    pool_ = pool;
    const int threads = pool != nullptr ? pool->Threads() : 1;
    if (!TryAllocate([&] {
            rows_.assign(static_cast<std::size_t>(threads), RowBuffers{});
            for (RowBuffers& rows : rows_) rows.cb.Allocate(geometry.width);
        }, "u444", failedItem))
        return false;
    if (!TryAllocate([&] {
            for (RowBuffers& rows : rows_) rows.cr.Allocate(geometry.width);
        }, "v444", failedItem))
        return false;
    if (geometry.chroma_format == 1) {
        const std::size_t half = static_cast<std::size_t>(geometry.width / 2) * geometry.vertical_size;
        if (!TryAllocate([&] { halfCb_.assign(half, 0); }, "u422", failedItem)) return false;
        if (!TryAllocate([&] { halfCr_.assign(half, 0); }, "v422", failedItem)) return false;
    }
    return true;
}

void FrameConversion::Release() {
    rows_ = {};
    halfCb_ = {};
    halfCr_ = {};
}

void FrameConversion::ConvertRows(const std::uint8_t* frame, FrameRowOrder order, Picture& picture, int first,
                                  int end, RowBuffers& rows) {
    const VideoGeometry& g = geometry_;
    const int used = g.horizontal_size;
    const std::size_t frameRowBytes = static_cast<std::size_t>(used) * 4;
    // Grey pictures convert their chroma into the row buffers only, and throw it away.
    const bool direct = g.chroma_format == 3 && !video_.grey;
    const bool mpeg1Taps = video_.IsMpeg1();
    for (int y = first; y < end; ++y) {
        const int frameRow = order == FrameRowOrder::TopRowFirst ? y : g.vertical_size - 1 - y;
        const std::size_t offset = static_cast<std::size_t>(y) * g.width;
        std::uint8_t* luma = picture.Plane(0) + offset;
        std::uint8_t* cb = direct ? picture.Plane(1) + offset : rows.cb.Samples();
        std::uint8_t* cr = direct ? picture.Plane(2) + offset : rows.cr.Samples();
        // The next row is fetched meanwhile: a pushed frame is seldom in the cache (a mapped file,
        // a decoder's output).
        if (y + 1 < g.vertical_size) {
            const int nextRow = order == FrameRowOrder::TopRowFirst ? y + 1 : g.vertical_size - 2 - y;
            const std::uint8_t* next = frame + frameRowBytes * static_cast<std::size_t>(nextRow);
            for (std::size_t b = 0; b < frameRowBytes; b += 64) __builtin_prefetch(next + b);
        }
        routines_->convertRow(frame + frameRowBytes * static_cast<std::size_t>(frameRow), used, *coefficients_, luma,
                              cb, cr);
        // The columns beyond the picture repeat its last one.
        const std::size_t extension = static_cast<std::size_t>(g.width - used);
        std::memset(luma + used, luma[used - 1], extension);
        if (video_.grey) continue;
        std::memset(cb + used, cb[used - 1], extension);
        std::memset(cr + used, cr[used - 1], extension);
        if (direct) continue;
        // 4:2:2 halves straight into the picture, 4:2:0 into the rows the vertical filter reads.
        const std::size_t halfOffset = static_cast<std::size_t>(y) * (g.width / 2);
        rows.cb.Halve((g.chroma_format == 2 ? picture.Plane(1) : halfCb_.data()) + halfOffset, mpeg1Taps);
        rows.cr.Halve((g.chroma_format == 2 ? picture.Plane(2) : halfCr_.data()) + halfOffset, mpeg1Taps);
    }
}

void FrameConversion::FilterRows(int component, int first, int end, Picture& picture) const {
    const VideoGeometry& g = geometry_;
    const int half = g.width / 2;
    FilterChromaVerticalRows((component == 1 ? halfCb_ : halfCr_).data(), half, half, g.height, g.vertical_size, first,
                             end, picture.Plane(component), g.chroma_width, video_.progressive_frame != 0);
}

void FrameConversion::ExtendRows(Picture& picture) const {
    const VideoGeometry& g = geometry_;
    const bool chroma = !video_.grey && g.chroma_format != 1;
    for (int component = 0; component < (chroma ? 3 : 1); ++component) {
        const int width = component == 0 ? g.width : g.chroma_width;
        std::uint8_t* plane = picture.Plane(component);
        const std::uint8_t* last = plane + static_cast<std::size_t>(g.vertical_size - 1) * width;
        for (int y = g.vertical_size; y < g.height; ++y)
            std::memcpy(plane + static_cast<std::size_t>(y) * width, last, static_cast<std::size_t>(width));
    }
}

void FrameConversion::Convert(const std::uint8_t* frame, FrameRowOrder order, Picture& picture) {
    const VideoGeometry& g = geometry_;
    const bool vertical = g.chroma_format == 1 && !video_.grey;
    const bool progressive = video_.progressive_frame != 0;
    if (pool_ == nullptr) {
        // Bands of rows, each followed by the vertical filter's output rows that it completes.
        int filtered = 0;
        for (int first = 0; first < g.vertical_size; first += kBandRows) {
            const int end = std::min(g.vertical_size, first + kBandRows);
            ConvertRows(frame, order, picture, first, end, rows_[0]);
            if (!vertical) continue;
            const int ready = ChromaVerticalOutputsReady(end, g.height, g.vertical_size, progressive);
            FilterRows(1, filtered, ready, picture);
            FilterRows(2, filtered, ready, picture);
            filtered = ready;
        }
        ExtendRows(picture);
        return;
    }
    ParallelFor(pool_, g.vertical_size, [&](int first, int end, int worker) {
        ConvertRows(frame, order, picture, first, end, rows_[static_cast<std::size_t>(worker)]);
    });
    ExtendRows(picture);
    if (!vertical) return;
    // Both components' output rows (pairs of them for the field filter) as one range of items.
    const int unit = progressive ? 1 : 2;
    const int units = g.chroma_height / unit;
    ParallelFor(pool_, 2 * units, [&](int first, int end, int) {
        for (int component = 1; component <= 2; ++component) {
            const int base = (component - 1) * units;
            const int from = std::max(first, base), to = std::min(end, base + units);
            if (from < to) FilterRows(component, (from - base) * unit, (to - base) * unit, picture);
        }
    });
}

}  // namespace vantorm
