#include "mpegvideo/frame_input.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vantorm {
namespace {

// Repeats the last used column of rows first .. end - 1 of a plane into the rest of each row.
void ExtendColumns(std::uint8_t* plane, int width, int usedWidth, int first, int end) {
    for (int y = first; y < end; ++y) {
        std::uint8_t* row = plane + static_cast<std::size_t>(y) * width;
        std::memset(row + usedWidth, row[usedWidth - 1], static_cast<std::size_t>(width - usedWidth));
    }
}

// Repeats the last used row of a plane into the rows below it.
void ExtendRows(std::uint8_t* plane, int width, int height, int usedHeight) {
    const std::uint8_t* last = plane + static_cast<std::size_t>(usedHeight - 1) * width;
    for (int y = usedHeight; y < height; ++y)
        std::memcpy(plane + static_cast<std::size_t>(y) * width, last, static_cast<std::size_t>(width));
}

// Output rows per band of the vertical chroma filter, at least: each band also filters the rows
// its taps share with its neighbours, so bands much smaller than that waste work.
constexpr int kMinimumBandRows = 32;
// Source rows beyond a band that the vertical filter's taps reach: progressive and field filters.
constexpr int kProgressiveMargin = 6;
constexpr int kFieldMargin = 12;

// Copies the first planes of from into to, in pieces shared among the pool's threads when the
// sizes match.
void CopyPlanes(const Picture& from, Picture& to, int planes, ThreadPool* pool) {
    bool sameSizes = true;
    for (int p = 0; p < planes; ++p) sameSizes = sameSizes && to.planes[p].size() == from.planes[p].size();
    if (pool == nullptr || !sameSizes) {
        for (int p = 0; p < planes; ++p) to.planes[p] = from.planes[p];
        return;
    }
    constexpr std::size_t kPiece = 64 * 1024;
    int firstPiece[4] = {0, 0, 0, 0};  // pieces before each plane's
    for (int p = 0; p < planes; ++p)
        firstPiece[p + 1] = firstPiece[p] + static_cast<int>((from.planes[p].size() + kPiece - 1) / kPiece);
    ParallelFor(pool, firstPiece[planes], [&](int first, int end, int) {
        for (int piece = first; piece < end; ++piece) {
            int p = 0;
            while (piece >= firstPiece[p + 1]) ++p;
            const std::size_t begin = static_cast<std::size_t>(piece - firstPiece[p]) * kPiece;
            const std::size_t stop = std::min(from.planes[p].size(), begin + kPiece);
            std::memcpy(to.planes[p].data() + begin, from.planes[p].data() + begin, stop - begin);
        }
    });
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
                          const char*& failedItem, ThreadPool* pool) {
    video_ = video;
    geometry_ = geometry;
    routines_ = &routines;
    pool_ = pool;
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
        if (!TryAllocate([&] { planes_.fullCb.assign(full, 0); }, "u444", failedItem)) return false;
        if (!TryAllocate([&] { planes_.fullCr.assign(full, 0); }, "v444", failedItem)) return false;
    }
    if (geometry.chroma_format == 1) {
        if (!TryAllocate([&] { planes_.halfCb.assign(full / 2, 0); }, "u422", failedItem)) return false;
        if (!TryAllocate([&] { planes_.halfCr.assign(full / 2, 0); }, "v422", failedItem)) return false;
        // Half the threads per component, so both components' bands together keep all busy.
        const int threads = pool != nullptr ? pool->Threads() : 1;
        bands_ = std::max(1, std::min((threads + 1) / 2, geometry.chroma_height / kMinimumBandRows));
        if (bands_ > 1) {
            const std::size_t rows = static_cast<std::size_t>(BandRows() + kFieldMargin);
            if (!TryAllocate([&] {
                    bandScratch_.assign(static_cast<std::size_t>(threads),
                                        std::vector<std::uint8_t>(rows * geometry.chroma_width));
                }, "chroma filter rows", failedItem))
                return false;
        }
    }
    if (pool != nullptr && pool->Threads() > 1 &&
        !TryAllocate([&] {
            ahead_.assign(3, ConvertedAhead{});
            for (ConvertedAhead& slot : ahead_) {
                slot.picture.Allocate(geometry);
                slot.planes.Allocate(geometry);
            }
        }, "frames converted ahead", failedItem))
        return false;
    return TryAllocate([&] { ring_.assign(3, std::vector<std::uint8_t>(full * 4, 0)); }, "input frames", failedItem);
}

void FrameInput::ConversionPlanes::Allocate(const VideoGeometry& geometry) {
    const std::size_t full = geometry.LumaSize();
    if (geometry.chroma_format != 3) {
        fullCb.assign(full, 0);
        fullCr.assign(full, 0);
    }
    if (geometry.chroma_format == 1) {
        halfCb.assign(full / 2, 0);
        halfCr.assign(full / 2, 0);
    }
}

void FrameInput::Release() {
    ring_.clear();
    store_.clear();
    planes_ = ConversionPlanes{};
    ahead_ = {};
    bandScratch_ = {};
    bands_ = 1;
    count_ = 0;
}

bool FrameInput::QueueFrame(const std::uint8_t* frame, FrameRowOrder order) {
    if (count_ >= 3 || ring_.empty()) return false;
    std::uint8_t* slot = ring_[static_cast<std::size_t>(writeIndex_)].data();
    const std::size_t rowBytes = static_cast<std::size_t>(geometry_.horizontal_size) * 4;
    const std::size_t slotStride = static_cast<std::size_t>(geometry_.width) * 4;
    const int rows = geometry_.vertical_size;
    // Slots hold frames bottom row first, as the job pushes them.
    ParallelFor(pool_, rows, [&](int first, int end, int) {
        for (int row = first; row < end; ++row) {
            const int slotRow = order == FrameRowOrder::BottomRowFirst ? row : rows - 1 - row;
            std::memcpy(slot + slotStride * static_cast<std::size_t>(slotRow), frame + rowBytes * row, rowBytes);
        }
    });
    writeIndex_ = (writeIndex_ + 1) % 3;
    ++count_;
    ++received_;
    return true;
}

bool FrameInput::CanGetFrame(int a) const {
    const int n = video_.gop_length;
    return a <= origin_ + n || a - origin_ - n <= count_;
}

void FrameInput::ConvertRows(const std::uint8_t* frame, Picture& slot, ConversionPlanes& planes, int first,
                             int end) {
    const VideoGeometry& g = geometry_;
    const bool direct = g.chroma_format == 3;
    std::uint8_t* cb = direct ? slot.Plane(1) : planes.fullCb.data();
    std::uint8_t* cr = direct ? slot.Plane(2) : planes.fullCr.data();
    const std::size_t frameStride = static_cast<std::size_t>(g.width) * 4;
    for (int y = first; y < end; ++y) {
        const std::uint8_t* row = frame + frameStride * static_cast<std::size_t>(g.vertical_size - 1 - y);
        const std::size_t offset = static_cast<std::size_t>(y) * g.width;
        routines_->convertRow(row, g.horizontal_size, *coefficients_, slot.Plane(0) + offset, cb + offset,
                              cr + offset);
    }
    ExtendColumns(slot.Plane(0), g.width, g.horizontal_size, first, end);
    if (video_.grey) return;
    ExtendColumns(cb, g.width, g.horizontal_size, first, end);
    ExtendColumns(cr, g.width, g.horizontal_size, first, end);
    if (direct) return;
    const bool mpeg1Taps = video_.IsMpeg1();
    // 4:2:2 filters straight into the slot, 4:2:0 into the half-width planes.
    const int outStride = g.width / 2;
    std::uint8_t* outCb = g.chroma_format == 2 ? slot.Plane(1) : planes.halfCb.data();
    std::uint8_t* outCr = g.chroma_format == 2 ? slot.Plane(2) : planes.halfCr.data();
    const std::size_t in = static_cast<std::size_t>(first) * g.width;
    const std::size_t out = static_cast<std::size_t>(first) * outStride;
    FilterChromaHorizontal(cb + in, g.width, g.width, end - first, outCb + out, outStride, mpeg1Taps);
    FilterChromaHorizontal(cr + in, g.width, g.width, end - first, outCr + out, outStride, mpeg1Taps);
}

int FrameInput::BandRows() const {
    // An even number of output rows, so that bands of the field filter hold whole pairs of fields.
    const int rows = (geometry_.chroma_height + bands_ - 1) / bands_;
    return rows + (rows & 1);
}

void FrameInput::FilterBand(int component, int band, const ConversionPlanes& planes, Picture& slot, int worker) {
    // The filter clamps its taps to the plane it is given. A band's source rows run from its taps'
    // reach above to their reach below, cut at the picture's edges, so that within them the taps
    // of the band's own output rows reach exactly the rows they reach in the whole plane; the
    // filter's other output rows are thrown away.
    const VideoGeometry& g = geometry_;
    const int first = band * BandRows(), end = std::min(g.chroma_height, first + BandRows());
    if (first >= end) return;
    const bool progressive = video_.progressive_frame != 0;
    const int margin = progressive ? kProgressiveMargin : kFieldMargin;
    const int top = std::max(0, 2 * first - margin), bottom = std::min(g.height, 2 * end + margin);
    const int stride = g.chroma_width;
    const std::vector<std::uint8_t>& source = component == 1 ? planes.halfCb : planes.halfCr;
    std::uint8_t* scratch = bandScratch_[static_cast<std::size_t>(worker)].data();
    FilterChromaVertical(source.data() + static_cast<std::size_t>(top) * stride, stride, stride, bottom - top,
                         scratch, stride, progressive);
    std::memcpy(slot.Plane(component) + static_cast<std::size_t>(first) * stride,
                scratch + static_cast<std::size_t>(first - top / 2) * stride,
                static_cast<std::size_t>(end - first) * stride);
}

void FrameInput::ConvertOldestFrame(Picture& slot) {
    const std::size_t position = static_cast<std::size_t>(readIndex_);
    readIndex_ = (readIndex_ + 1) % 3;
    --count_;
    if (!ahead_.empty() && ahead_[position].ready) {
        std::swap(slot, ahead_[position].picture);
        ahead_[position].ready = false;
        return;
    }
    ConvertFrame(ring_[position].data(), slot, planes_, pool_);
}

void FrameInput::ConvertAhead(int k) {
    if (ahead_.empty() || k < 0 || k >= count_) return;
    const std::size_t position = static_cast<std::size_t>((readIndex_ + k) % 3);
    ConvertedAhead& slot = ahead_[position];
    if (slot.ready) return;
    ConvertFrame(ring_[position].data(), slot.picture, slot.planes, nullptr);
    slot.ready = true;
}

void FrameInput::ConvertFrame(const std::uint8_t* frame, Picture& slot, ConversionPlanes& planes, ThreadPool* pool) {
    // Picture rows are converted and filtered horizontally on their own; the rows below the
    // picture repeat its last row, before and after the horizontal filter alike.
    const VideoGeometry& g = geometry_;
    ParallelFor(pool, g.vertical_size, [&](int first, int end, int) { ConvertRows(frame, slot, planes, first, end); });
    ExtendRows(slot.Plane(0), g.width, g.height, g.vertical_size);
    if (video_.grey) return;
    if (g.chroma_format != 1) {
        ExtendRows(slot.Plane(1), g.chroma_width, g.height, g.vertical_size);
        ExtendRows(slot.Plane(2), g.chroma_width, g.height, g.vertical_size);
        return;
    }
    const int half = g.width / 2;
    ExtendRows(planes.halfCb.data(), half, g.height, g.vertical_size);
    ExtendRows(planes.halfCr.data(), half, g.height, g.vertical_size);
    if (pool == nullptr || bands_ == 1) {
        const bool progressive = video_.progressive_frame != 0;
        FilterChromaVertical(planes.halfCb.data(), half, half, g.height, slot.Plane(1), g.chroma_width, progressive);
        FilterChromaVertical(planes.halfCr.data(), half, half, g.height, slot.Plane(2), g.chroma_width, progressive);
        return;
    }
    ParallelFor(pool, 2 * bands_, [&](int first, int end, int worker) {
        for (int item = first; item < end; ++item) FilterBand(1 + item / bands_, item % bands_, planes, slot, worker);
    });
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
    CopyPlanes(slot, destination, video_.grey ? 1 : 3, pool_);
    if (video_.grey) {
        std::fill(destination.planes[1].begin(), destination.planes[1].end(), std::uint8_t{128});
        std::fill(destination.planes[2].begin(), destination.planes[2].end(), std::uint8_t{128});
    }
    return true;
}

}  // namespace vantorm
