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

void FrameConversion::Configure(const VideoParameters& video, const VideoGeometry& geometry,
                                const RoutineTable& routines) {
    video_ = video;
    geometry_ = geometry;
    routines_ = &routines;
    coefficients_ = &ColourCoefficientsFor(video.matrix_coefficients);
}

bool FrameConversion::AllocateScratch(Scratch& scratch, int threads, const char*& failedItem) const {
    const VideoGeometry& g = geometry_;
    if (!TryAllocate([&] {
            scratch.rows.assign(static_cast<std::size_t>(threads), Scratch::Rows{});
            for (Scratch::Rows& rows : scratch.rows) rows.cb.Allocate(g.width);
        }, "u444", failedItem))
        return false;
    if (!TryAllocate([&] {
            for (Scratch::Rows& rows : scratch.rows) rows.cr.Allocate(g.width);
        }, "v444", failedItem))
        return false;
    if (g.chroma_format == 1) {
        const std::size_t half = static_cast<std::size_t>(g.width / 2) * g.vertical_size;
        if (!TryAllocate([&] { scratch.halfCb.assign(half, 0); }, "u422", failedItem)) return false;
        if (!TryAllocate([&] { scratch.halfCr.assign(half, 0); }, "v422", failedItem)) return false;
    }
    return true;
}

void FrameConversion::ConvertRows(const std::uint8_t* frame, FrameRowOrder order, Picture& picture, int first,
                                  int end, Scratch::Rows& rows, Scratch& scratch) const {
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
        if (extension != 0) {
            std::memset(luma + used, luma[used - 1], extension);
            if (!video_.grey) {
                std::memset(cb + used, cb[used - 1], extension);
                std::memset(cr + used, cr[used - 1], extension);
            }
        }
        if (video_.grey || direct) continue;
        // 4:2:2 halves straight into the picture, 4:2:0 into the rows the vertical filter reads.
        const std::size_t halfOffset = static_cast<std::size_t>(y) * (g.width / 2);
        rows.cb.Halve((g.chroma_format == 2 ? picture.Plane(1) : scratch.halfCb.data()) + halfOffset, mpeg1Taps);
        rows.cr.Halve((g.chroma_format == 2 ? picture.Plane(2) : scratch.halfCr.data()) + halfOffset, mpeg1Taps);
    }
}

void FrameConversion::FilterRows(int component, int first, int end, const Scratch& scratch, Picture& picture) const {
    const VideoGeometry& g = geometry_;
    const int half = g.width / 2;
    FilterChromaVerticalRows((component == 1 ? scratch.halfCb : scratch.halfCr).data(), half, half, g.height, g.vertical_size, first,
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

void FrameConversion::Convert(const std::uint8_t* frame, FrameRowOrder order, Picture& picture, Scratch& scratch,
                              ThreadPool* pool) const {
    const VideoGeometry& g = geometry_;
    const bool vertical = g.chroma_format == 1 && !video_.grey;
    const bool progressive = video_.progressive_frame != 0;
    if (pool == nullptr) {
        // Bands of rows, each followed by the vertical filter's output rows that it completes.
        int filtered = 0;
        for (int first = 0; first < g.vertical_size; first += kBandRows) {
            const int end = std::min(g.vertical_size, first + kBandRows);
            ConvertRows(frame, order, picture, first, end, scratch.rows[0], scratch);
            if (!vertical) continue;
            const int ready = ChromaVerticalOutputsReady(end, g.height, g.vertical_size, progressive);
            FilterRows(1, filtered, ready, scratch, picture);
            FilterRows(2, filtered, ready, scratch, picture);
            filtered = ready;
        }
        ExtendRows(picture);
        return;
    }
    ParallelFor(pool, g.vertical_size, [&](int first, int end, int worker) {
        ConvertRows(frame, order, picture, first, end, scratch.rows[static_cast<std::size_t>(worker)], scratch);
    });
    ExtendRows(picture);
    if (!vertical) return;
    // Both components' output rows (pairs of them for the field filter) as one range of items.
    const int unit = progressive ? 1 : 2;
    const int units = g.chroma_height / unit;
    ParallelFor(pool, 2 * units, [&](int first, int end, int) {
        for (int component = 1; component <= 2; ++component) {
            const int base = (component - 1) * units;
            const int from = std::max(first, base), to = std::min(end, base + units);
            if (from < to) FilterRows(component, (from - base) * unit, (to - base) * unit, scratch, picture);
        }
    });
}

}  // namespace vantorm
