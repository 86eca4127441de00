#include "mpegvideo/motion_estimation.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "mpegvideo/motion_measures.h"

namespace vantorm {
namespace {

constexpr int kNeverStop = 65536;
constexpr int kNoMotionFloor = 9 * 256;

// f_code that carries a largest vector component of m whole pels.
int FCodeOfMagnitude(int m) {
    int f = 1;
    while (f < 9 && m >= (8 << (f - 1))) ++f;
    return f;
}

// Visits the centre and then rings 1..radius around it in spiral order (each ring from its top
// left corner: right, down, left, up). visit returns false to end the walk; afterRing(j) is
// called after each ring and returns false to end it too.
template <typename Visit, typename AfterRing>
void SpiralWalk(int cx, int cy, int radius, Visit visit, AfterRing afterRing) {
    if (!visit(cx, cy)) return;
    for (int j = 1; j <= radius; ++j) {
        int x = cx - j, y = cy - j;
        static constexpr int kSteps[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
        for (const auto& step : kSteps) {
            for (int k = 0; k < 2 * j; ++k) {
                if (!visit(x, y)) return;
                x += step[0];
                y += step[1];
            }
        }
        if (!afterRing(j)) return;
    }
}

}  // namespace

bool MotionEstimator::Configure(const VideoParameters& video, const VideoGeometry& geometry,
                                const RoutineTable& routines) {
    video_ = video;
    geometry_ = geometry;
    routines_ = &routines;
    hierarchical_ = video.motion_search >= 8;
    int maxHorizontal = 7, maxVertical = 7;
    if (video.IsMpeg1()) {
        if (video.constrained_parameters_flag) maxHorizontal = maxVertical = 4;
    } else {
        maxHorizontal = video.level == 4 || video.level == 6 ? 9 : video.level == 8 ? 8 : 7;
        maxVertical = video.level == 10 ? 4 : 5;
    }
    for (int d = 0; d < 2; ++d) {
        reachX_[d] = (4 << maxHorizontal) - 1;
        reachY_[d] = (4 << maxVertical) - 1;
    }
    if (!hierarchical_) return true;
    reducedWidth_ = geometry.width / 4;
    reducedHeight_ = geometry.height / 4;
    const std::size_t reducedSize = static_cast<std::size_t>(reducedWidth_) * reducedHeight_;
    try {
        reducedCurrent_.assign(reducedSize, 0);
        reducedNewer_.assign(reducedSize, 0);
        reducedOlder_.assign(reducedSize, 0);
        for (int d = 0; d < 2; ++d) {
            tableX_[d].assign(static_cast<std::size_t>(geometry.Macroblocks()), 0);
            tableY_[d].assign(static_cast<std::size_t>(geometry.Macroblocks()), 0);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

MotionEstimator::Vector MotionEstimator::SearchBlock(const std::uint8_t* sourceReference,
                                                     const std::uint8_t* reconstructedReference,
                                                     const std::uint8_t* current, int x0, int y0, int cx, int cy,
                                                     int radius, const Bounds& b) const {
    const int stride = geometry_.width;
    const std::uint8_t* block = current + static_cast<std::ptrdiff_t>(y0) * stride + x0;
    int best = kNeverStop;
    int bx = std::clamp(cx, b.xMin, b.xMax), by = std::clamp(cy, b.yMin, b.yMax);
    const int centreX = bx, centreY = by;
    SpiralWalk(
        centreX, centreY, radius,
        [&](int x, int y) {
            if (x < b.xMin || x > b.xMax || y < b.yMin || y > b.yMax) return true;
            const int sad = routines_->sad(sourceReference + static_cast<std::ptrdiff_t>(y) * stride + x, block,
                                           stride, 0, 0, 16, best);
            if (sad < best) {
                best = sad;
                bx = x;
                by = y;
            }
            return true;
        },
        [](int) { return true; });

    Vector result;
    int bestHalf = kNeverStop;
    for (int hy = std::max(0, 2 * by - 1); hy <= std::min(2 * b.yMax, 2 * by + 1); ++hy) {
        for (int hx = std::max(0, 2 * bx - 1); hx <= std::min(2 * b.xMax, 2 * bx + 1); ++hx) {
            const std::uint8_t* ref = reconstructedReference + static_cast<std::ptrdiff_t>(hy >> 1) * stride + (hx >> 1);
            const int sad = routines_->sad(ref, block, stride, hx & 1, hy & 1, 16, bestHalf);
            if (sad < bestHalf) {
                bestHalf = sad;
                result.x = hx - 2 * x0;
                result.y = hy - 2 * y0;
            }
        }
    }
    result.sad = bestHalf;
    return result;
}

void MotionEstimator::BuildReducedImages(PictureType type, const Picture& current, ThreadPool* pool) {
    // Reduced row y depends on luma rows 4y .. 4y + 3 only.
    ParallelFor(pool, reducedHeight_, [&](int begin, int end, int) {
        const std::ptrdiff_t first = begin;
        ReduceImage(current.Plane(0) + first * 4 * geometry_.width, geometry_.width, reducedWidth_, end - begin,
                    reducedCurrent_.data() + first * reducedWidth_, reducedWidth_);
    });
    if (type != PictureType::B) {
        std::swap(reducedOlder_, reducedNewer_);
        std::swap(reducedNewer_, reducedCurrent_);
    }
    // The patience of the search follows the picture's detail.
    const std::vector<std::uint8_t>& image = type == PictureType::B ? reducedCurrent_ : reducedNewer_;
    long long sum = 0;
    for (std::uint8_t v : image) sum += v;
    const long long mean = image.empty() ? 0 : sum / static_cast<long long>(image.size());
    long long detail = 0;
    for (std::uint8_t v : image) detail += (v - mean) * (v - mean);
    patience_ = detail < 20LL * geometry_.width * geometry_.height ? 1 : 2;
}

void MotionEstimator::ReducedSearchDirection(const std::vector<std::uint8_t>& current,
                                             const std::vector<std::uint8_t>& reference, int radius,
                                             std::vector<int>& tableX, std::vector<int>& tableY, int firstRow,
                                             int endRow) const {
    const int w = reducedWidth_;
    for (int row = firstRow; row < endRow; ++row) {
        for (int col = 0; col < geometry_.mb_width; ++col) {
            const int x0 = 4 * col, y0 = 4 * row;
            const int xMin = std::max(0, x0 - radius), xMax = std::min(w - 4, x0 + radius);
            const int yMin = std::max(0, y0 - radius), yMax = std::min(reducedHeight_ - 4, y0 + radius);
            const std::uint8_t* block = current.data() + static_cast<std::ptrdiff_t>(y0) * w + x0;
            int best = kNeverStop, bx = x0, by = y0;
            int checkpointsSinceImprovement = 0;
            SpiralWalk(
                x0, y0, radius,
                [&](int x, int y) {
                    if (x < xMin || x > xMax || y < yMin || y > yMax) return true;
                    const int sad =
                        routines_->reducedSad(reference.data() + static_cast<std::ptrdiff_t>(y) * w + x, block, w);
                    if (sad < best) {
                        const bool first = best == kNeverStop;
                        best = sad;
                        bx = x;
                        by = y;
                        if (!first) {
                            checkpointsSinceImprovement = 0;
                            if (sad == 0) return false;
                        }
                    }
                    return true;
                },
                [&](int ring) {
                    if (best == 0) return false;
                    if (ring == 1 || ring == 2 || ring == 4 || ring == 8) {
                        ++checkpointsSinceImprovement;
                        if (checkpointsSinceImprovement > patience_) return false;
                    }
                    return true;
                });
            const std::size_t index = static_cast<std::size_t>(row * geometry_.mb_width + col);
            tableX[index] = 4 * bx;
            tableY[index] = 4 * by;
        }
    }
}

void MotionEstimator::ReducedSearch(PictureType type, ThreadPool* pool) {
    if (type == PictureType::I) return;
    const int forwardRadius = video_.motion_search >> 2;
    const int backwardRadius = (forwardRadius * 3) >> 2;
    const int rows = geometry_.mb_height;
    // Every macroblock's search is its own; a B picture's two directions share one pass, item
    // rows + r being the backward search of row r.
    const std::vector<std::uint8_t>& current = type == PictureType::P ? reducedNewer_ : reducedCurrent_;
    const int directions = type == PictureType::B ? 2 : 1;
    ParallelFor(pool, directions * rows, [&](int begin, int end, int) {
        for (int item = begin; item < end;) {
            const int d = item / rows;
            const int stop = std::min(end, (d + 1) * rows);
            if (d == 0)
                ReducedSearchDirection(current, reducedOlder_, forwardRadius, tableX_[0], tableY_[0], item, stop);
            else
                ReducedSearchDirection(current, reducedNewer_, backwardRadius, tableX_[1], tableY_[1], item - rows,
                                       stop - rows);
            item = stop;
        }
    });
}

void MotionEstimator::Merge(LargestVectors& into, const LargestVectors& part) {
    for (int d = 0; d < 2; ++d) {
        into.x[d] = std::max(into.x[d], part.x[d]);
        into.y[d] = std::max(into.y[d], part.y[d]);
    }
}

MotionEstimator::Vector MotionEstimator::SearchDirection(int direction, const Picture& source,
                                                         const Picture& reconstructed, const Picture& current,
                                                         int mbIndex, int x0, int y0, const MotionEntry& entry,
                                                         LargestVectors& largest) const {
    const int limitX = geometry_.width - 16, limitY = geometry_.height - 16;
    Bounds bounds;
    int cx = x0, cy = y0, radius;
    if (hierarchical_) {
        const int reach = video_.motion_search + 4;
        const int reachX = std::min(reach, reachX_[direction]), reachY = std::min(reach, reachY_[direction]);
        bounds = {std::max(0, x0 - reachX), std::min(limitX, x0 + reachX), std::max(0, y0 - reachY),
                  std::min(limitY, y0 + reachY)};
        cx = tableX_[direction][static_cast<std::size_t>(mbIndex)];
        cy = tableY_[direction][static_cast<std::size_t>(mbIndex)];
        radius = 4;
    } else {
        const int sx = direction == 0 ? entry.forward_search_x : entry.backward_search_x;
        const int sy = direction == 0 ? entry.forward_search_y : entry.backward_search_y;
        bounds = {std::max(0, x0 - sx), std::min(limitX, x0 + sx), std::max(0, y0 - sy), std::min(limitY, y0 + sy)};
        radius = std::max(sx, sy);
    }
    const Vector v = SearchBlock(source.Plane(0), reconstructed.Plane(0), current.Plane(0), x0, y0, cx, cy, radius,
                                 bounds);
    if (hierarchical_) {
        largest.x[direction] = std::max(largest.x[direction], std::abs(v.x) / 2);
        largest.y[direction] = std::max(largest.y[direction], std::abs(v.y) / 2);
    }
    return v;
}

void MotionEstimator::EstimateMacroblock(PictureType type, const MotionPictures& pictures, const MotionEntry& entry,
                                         int row, int col, MacroblockInfo& mb, LargestVectors& largest) const {
    const int stride = geometry_.width;
    const RoutineTable& r = *routines_;
    const int index = row * geometry_.mb_width + col;
    mb = MacroblockInfo{};
    mb.motion_type = kMotionFrame;
    if (type == PictureType::I) {
        mb.mb_type = kMbIntra;
        return;
    }
    const int x0 = 16 * col, y0 = 16 * row;
    const std::uint8_t* block = pictures.current->Plane(0) + static_cast<std::ptrdiff_t>(y0) * stride + x0;
    auto referenceAt = [&](const Picture& reference, const Vector& v) {
        return reference.Plane(0) + static_cast<std::ptrdiff_t>(y0 + (v.y >> 1)) * stride + x0 + (v.x >> 1);
    };
    const Vector forward = SearchDirection(0, *pictures.oldSource, *pictures.oldReference, *pictures.current,
                                           index, x0, y0, entry, largest);
    int vmc;
    int direction;  // mb_type prediction bits
    Vector backward;
    if (type == PictureType::P) {
        vmc = r.sse(referenceAt(*pictures.oldReference, forward), block, stride, forward.x & 1, forward.y & 1,
                    16);
        direction = kMbForward;
    } else {
        backward = SearchDirection(1, *pictures.newSource, *pictures.newReference, *pictures.current, index,
                                   x0, y0, entry, largest);
        const int f = r.sse(referenceAt(*pictures.oldReference, forward), block, stride, forward.x & 1,
                            forward.y & 1, 16);
        const int b = r.sse(referenceAt(*pictures.newReference, backward), block, stride, backward.x & 1,
                            backward.y & 1, 16);
        const int i = r.bidirectionalSse(referenceAt(*pictures.oldReference, forward),
                                         referenceAt(*pictures.newReference, backward), block, stride,
                                         forward.x & 1, forward.y & 1, backward.x & 1, backward.y & 1, 16);
        if (f <= b && f <= i) {
            vmc = f;
            direction = kMbForward;
        } else if (i < b) {
            vmc = i;
            direction = kMbForward | kMbBackward;
        } else {
            vmc = b;
            direction = kMbBackward;
        }
    }
    const int var = r.variance(block, stride);
    const bool predicted = (hierarchical_ ? var >= 2 * vmc : var >= vmc) || vmc < kNoMotionFloor;
    if (!predicted) {
        mb.mb_type = kMbIntra;
        mb.var = var;
        return;
    }
    if (type == PictureType::P) {
        const int sz = r.sse(pictures.oldReference->Plane(0) + static_cast<std::ptrdiff_t>(y0) * stride + x0,
                             block, stride, 0, 0, 16);
        if (5 * static_cast<long long>(vmc) >= 4LL * sz || sz < kNoMotionFloor) {
            mb.mb_type = 0;
            mb.var = sz;
            return;
        }
    }
    mb.mb_type = direction;
    mb.var = vmc;
    if (direction & kMbForward) {
        mb.MV[0][0][0] = forward.x;
        mb.MV[0][0][1] = forward.y;
    }
    if (direction & kMbBackward) {
        mb.MV[0][1][0] = backward.x;
        mb.MV[0][1][1] = backward.y;
    }
}

void MotionEstimator::EstimatePicture(PictureType type, const MotionPictures& pictures, const MotionEntry& entry,
                                      std::vector<MacroblockInfo>& macroblocks, ThreadPool* pool) {
    if (hierarchical_) {
        BuildReducedImages(type, *pictures.current, pool);
        ReducedSearch(type, pool);
    }
    // Macroblock rows in any order; each chunk of rows finds its own largest vectors, each worker
    // keeps the maxima of its chunks, and the picture's are the maxima of those.
    std::vector<LargestVectors> largest(static_cast<std::size_t>(pool != nullptr ? pool->Threads() : 1));
    ParallelFor(pool, geometry_.mb_height, [&](int begin, int end, int worker) {
        LargestVectors chunk;
        for (int row = begin; row < end; ++row)
            for (int col = 0; col < geometry_.mb_width; ++col)
                EstimateMacroblock(type, pictures, entry, row, col,
                                   macroblocks[static_cast<std::size_t>(row * geometry_.mb_width + col)], chunk);
        Merge(largest[static_cast<std::size_t>(worker)], chunk);
    });
    largest_ = LargestVectors{};
    for (const LargestVectors& part : largest) Merge(largest_, part);
}

void MotionEstimator::AdjustFCodes(PictureType type, PictureFCodes fCodes) const {
    if (type == PictureType::I) return;
    const int directions = type == PictureType::B ? 2 : 1;
    for (int d = 0; d < directions; ++d) {
        fCodes[d][0] = FCodeOfMagnitude(largest_.x[d]);
        fCodes[d][1] = FCodeOfMagnitude(largest_.y[d]);
        if (video_.IsMpeg1()) fCodes[d][0] = fCodes[d][1] = std::max(fCodes[d][0], fCodes[d][1]);
    }
}

}  // namespace vantorm
