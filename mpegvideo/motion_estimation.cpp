#include "mpegvideo/motion_estimation.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <new>

#include "mpegvideo/motion_measures.h"
#include "mpegvideo/reduced_search.h"
#include "mpegvideo/spiral_walk.h"

namespace vantorm {
namespace {

constexpr int kNeverStop = 65536;
// The SSE of a prediction below which the intra decision always keeps it (9 x 256).
constexpr int kVarianceNeeded = 9 * 256;

// f_code that carries a largest vector component of m whole pels.
int FCodeOfMagnitude(int m) {
    int f = 1;
    while (f < 9 && m >= (8 << (f - 1))) ++f;
    return f;
}

}  // namespace

bool MotionEstimator::Configure(const VideoParameters& video, const VideoGeometry& geometry,
                                const RoutineTable& routines) {
    video_ = video;
    geometry_ = geometry;
    routines_ = &routines;
    hierarchical_ = video.motion_search >= 8;
    try {
        for (PictureSearch& search : searches_)
            for (auto& winners : search.fullPel) winners.values.assign(static_cast<std::size_t>(geometry.Macroblocks()), FullPel{});
    } catch (const std::bad_alloc&) {
        return false;
    }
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
        reducedCurrent_.values.assign(reducedSize, 0);
        reducedNewer_.assign(reducedSize, 0);
        reducedOlder_.assign(reducedSize, 0);
        for (PictureSearch& search : searches_)
            for (int d = 0; d < 2; ++d) {
                search.tableX[d].values.assign(static_cast<std::size_t>(geometry.Macroblocks()), 0);
                search.tableY[d].values.assign(static_cast<std::size_t>(geometry.Macroblocks()), 0);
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
    return RefineHalfPel(reconstructedReference, current, x0, y0,
                         SearchFullPel(sourceReference, current, x0, y0, cx, cy, radius, b), b);
}

MotionEstimator::FullPel MotionEstimator::SearchFullPel(const std::uint8_t* sourceReference, const std::uint8_t* current,
                                                        int x0, int y0, int cx, int cy, int radius,
                                                        const Bounds& b) const {
    const int stride = geometry_.width;
    const std::uint8_t* block = current + static_cast<std::ptrdiff_t>(y0) * stride + x0;
    const int centreX = std::clamp(cx, b.xMin, b.xMax), centreY = std::clamp(cy, b.yMin, b.yMax);
    // The spiral's positions within the bounds form one rectangle, measured in full at once. The
    // winner is the first position in spiral order with the smallest SAD: what a walk gives in
    // which only a strictly smaller SAD replaces the best.
    const int left = std::max(b.xMin, centreX - radius), right = std::min(b.xMax, centreX + radius);
    const int top = std::max(b.yMin, centreY - radius), bottom = std::min(b.yMax, centreY + radius);
    const int columns = right - left + 1, rows = bottom - top + 1;
    const std::uint8_t* window = sourceReference + static_cast<std::ptrdiff_t>(top) * stride + left;
    int bx = centreX, by = centreY;
    if (radius == 4 && columns == 9 && rows == 9) {
        // The usual case, a whole 9 x 9 window: SADs and minimum in one pass, without storing.
        int dx, dy;
        OffsetOfKey(routines_->sadGridSmallestKey(window, block, stride), dx, dy);
        bx = centreX + dx;
        by = centreY + dy;
    } else {
        SearchScratch<int, 81> scratch;
        int* sads = scratch.Get(static_cast<std::size_t>(columns) * rows);
        routines_->sadGrid(window, block, stride, 16, columns, rows, sads);
        if (radius <= kTabledRing) {
            const int key = routines_->smallestKey(sads, columns, SpiralPlaces(left - centreX, top - centreY),
                                                   kTabledSide, columns, rows, 0, INT_MAX);
            int dx, dy;
            OffsetOfKey(key, dx, dy);
            bx = centreX + dx;
            by = centreY + dy;
        } else {
            int smallest = kNeverStop;
            for (int i = 0; i < columns * rows; ++i) smallest = std::min(smallest, sads[i]);
            FirstInSpiralOrder(sads, columns, left, right, top, bottom, centreX, centreY, smallest, 0, bx, by);
        }
    }
    return {bx, by};
}

MotionEstimator::Vector MotionEstimator::RefineHalfPel(const std::uint8_t* reconstructedReference,
                                                       const std::uint8_t* current, int x0, int y0, FullPel winner,
                                                       const Bounds& b) const {
    const int stride = geometry_.width;
    const std::uint8_t* block = current + static_cast<std::ptrdiff_t>(y0) * stride + x0;
    const int bx = winner.x, by = winner.y;
    // Half-pel refinement: the nine positions around the full-pel winner that lie within the
    // bounds, rows from top to bottom and left to right; a strictly smaller SAD wins: the
    // smallest key SAD << 4 | raster index. Positions outside the bounds keep a SAD no position
    // reaches.
    int halfSads[9];
    std::fill(halfSads, halfSads + 9, kNeverStop);
    const int xFirst = bx > 0 ? -1 : 0, xLast = bx < b.xMax ? 1 : 0;
    const int yFirst = by > 0 ? -1 : 0, yLast = by < b.yMax ? 1 : 0;
    routines_->sadHalfPelNeighbourhood(reconstructedReference + static_cast<std::ptrdiff_t>(by) * stride + bx, block,
                                       stride, 16, xFirst, xLast, yFirst, yLast, halfSads);
    int bestKey = INT_MAX;
    for (int i = 0; i < 9; ++i) bestKey = std::min(bestKey, halfSads[i] << 4 | i);
    const int bestIndex = bestKey & 15;
    Vector result;
    result.x = 2 * (bx - x0) + bestIndex % 3 - 1;
    result.y = 2 * (by - y0) + bestIndex / 3 - 1;
    result.sad = bestKey >> 4;
    return result;
}

int MotionEstimator::BeginBands() const {
    return hierarchical_ ? std::min(kBeginBands, reducedHeight_) : 0;
}

void MotionEstimator::BeginPictureBand(const Picture& current, int band) {
    const int bands = BeginBands();
    if (band >= bands) return;
    // Reduced row y depends on luma rows 4y .. 4y + 3 only.
    const int first = reducedHeight_ * band / bands, end = reducedHeight_ * (band + 1) / bands;
    std::uint8_t* reduced = reducedCurrent_.values.data() + static_cast<std::ptrdiff_t>(first) * reducedWidth_;
    routines_->reduceImage(current.Plane(0) + static_cast<std::ptrdiff_t>(first) * 4 * geometry_.width,
                           geometry_.width, reducedWidth_, end - first, reduced, reducedWidth_);
    // The band's sums of the samples and of their squares, from which the picture's detail
    // follows exactly; row by row in 32-bit sums, as a reduced row (at most 4095 samples) stays
    // below 2^31 in either.
    BandSums sums;
    for (int row = first; row < end; ++row, reduced += reducedWidth_) {
        int rowSum = 0, rowSquares = 0;
        for (int i = 0; i < reducedWidth_; ++i) {
            rowSum += reduced[i];
            rowSquares += reduced[i] * reduced[i];
        }
        sums.samples += rowSum;
        sums.squares += rowSquares;
    }
    bandSums_[static_cast<std::size_t>(band)] = sums;
}

void MotionEstimator::EndBeginPicture(PictureType type, int workers) {
    searching_ ^= 1;
    PictureSearch& search = searches_[static_cast<std::size_t>(searching_)];
    search.workerLargest.assign(static_cast<std::size_t>(std::max(1, workers)), LargestVectors{});
    search.rowOffsets.values.resize(static_cast<std::size_t>(geometry_.mb_height));
    if (!hierarchical_) return;
    if (type != PictureType::B) {
        std::swap(reducedOlder_, reducedNewer_);
        std::swap(reducedNewer_, reducedCurrent_.values);
    }
    // The patience of the search follows the picture's detail, the sum of the squared distances
    // of its reduced samples from their mean (rounded down): sum v^2 - 2 mean sum v + n mean^2.
    long long sum = 0, squares = 0;
    for (int band = 0; band < BeginBands(); ++band) {
        sum += bandSums_[static_cast<std::size_t>(band)].samples;
        squares += bandSums_[static_cast<std::size_t>(band)].squares;
    }
    const long long count = static_cast<long long>(reducedWidth_) * reducedHeight_;
    const long long mean = count == 0 ? 0 : sum / count;
    const long long detail = squares - 2 * mean * sum + count * mean * mean;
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
            const auto [bx, by] = SearchReducedBlock(*routines_, {current.data(), w, reducedHeight_},
                                                     {reference.data(), w, reducedHeight_}, x0, y0, radius, patience_);
            const std::size_t index = static_cast<std::size_t>(row * geometry_.mb_width + col);
            tableX[index] = 4 * bx;
            tableY[index] = 4 * by;
        }
    }
}

void MotionEstimator::ReducedSearchRows(PictureType type, PictureSearch& search, int firstRow, int endRow) {
    if (type == PictureType::I) return;
    const int forwardRadius = video_.motion_search >> 2;
    const int backwardRadius = (forwardRadius * 3) >> 2;
    const std::vector<std::uint8_t>& current = type == PictureType::P ? reducedNewer_ : reducedCurrent_.values;
    ReducedSearchDirection(current, reducedOlder_, forwardRadius, search.tableX[0].values, search.tableY[0].values,
                           firstRow, endRow);
    if (type == PictureType::B)
        ReducedSearchDirection(current, reducedNewer_, backwardRadius, search.tableX[1].values,
                               search.tableY[1].values, firstRow, endRow);
}

void MotionEstimator::Merge(LargestVectors& into, const LargestVectors& part) {
    for (int d = 0; d < 2; ++d) {
        into.x[d] = std::max(into.x[d], part.x[d]);
        into.y[d] = std::max(into.y[d], part.y[d]);
    }
}

int MotionEstimator::ReferenceRowsReach(const MotionEntry& entry) const {
    // SearchDirection's bounds: a full-pel position at most this far below the block, whose 16
    // rows and the half-pel row under them are read.
    const int reach =
        hierarchical_ ? video_.motion_search + 4 : std::max(entry.forward_search_y, entry.backward_search_y);
    return reach + 17;
}

MotionEstimator::Bounds MotionEstimator::DirectionBounds(const PictureSearch& search, int direction, int mbIndex,
                                                        int x0, int y0, const MotionEntry& entry, int& cx, int& cy,
                                                        int& radius) const {
    const int limitX = geometry_.width - 16, limitY = geometry_.height - 16;
    cx = x0;
    cy = y0;
    if (hierarchical_) {
        const int reach = video_.motion_search + 4;
        const int reachX = std::min(reach, reachX_[direction]), reachY = std::min(reach, reachY_[direction]);
        cx = search.tableX[direction].values[static_cast<std::size_t>(mbIndex)];
        cy = search.tableY[direction].values[static_cast<std::size_t>(mbIndex)];
        radius = 4;
        return {std::max(0, x0 - reachX), std::min(limitX, x0 + reachX), std::max(0, y0 - reachY),
                std::min(limitY, y0 + reachY)};
    }
    const int sx = direction == 0 ? entry.forward_search_x : entry.backward_search_x;
    const int sy = direction == 0 ? entry.forward_search_y : entry.backward_search_y;
    radius = std::max(sx, sy);
    return {std::max(0, x0 - sx), std::min(limitX, x0 + sx), std::max(0, y0 - sy), std::min(limitY, y0 + sy)};
}

MotionEstimator::FullPel MotionEstimator::SearchDirectionFullPel(const PictureSearch& search, int direction,
                                                                 const Picture& source, const Picture& current,
                                                                 int mbIndex, int x0, int y0,
                                                                 const MotionEntry& entry) const {
    int cx, cy, radius;
    const Bounds bounds = DirectionBounds(search, direction, mbIndex, x0, y0, entry, cx, cy, radius);
    if (hierarchical_ && x0 + 16 < geometry_.width) {
        // The next block's window in the source picture, while this block's search runs: its
        // centre is known from the reduced search of the whole row. Each row is fetched at its
        // last sample, this block's search having read up to its own.
        const int limitX = geometry_.width - 16, limitY = geometry_.height - 16;
        const int nextX =
            std::clamp(search.tableX[direction].values[static_cast<std::size_t>(mbIndex) + 1], 0, limitX);
        const int nextY =
            std::clamp(search.tableY[direction].values[static_cast<std::size_t>(mbIndex) + 1], 0, limitY);
        const int last = std::min(geometry_.width - 1, nextX + 4 + 16);
        for (int y = std::max(0, nextY - 4); y <= std::min(geometry_.height - 1, nextY + 4 + 15); ++y)
            __builtin_prefetch(source.Plane(0) + static_cast<std::ptrdiff_t>(y) * geometry_.width + last);
    }
    return SearchFullPel(source.Plane(0), current.Plane(0), x0, y0, cx, cy, radius, bounds);
}

MotionEstimator::Vector MotionEstimator::RefineDirection(const PictureSearch& search, int direction,
                                                         const Picture& reconstructed, const Picture& current,
                                                         int mbIndex, int x0, int y0, const MotionEntry& entry,
                                                         LargestVectors& largest) const {
    int cx, cy, radius;
    const Bounds bounds = DirectionBounds(search, direction, mbIndex, x0, y0, entry, cx, cy, radius);
    const std::vector<FullPel>& winners = search.fullPel[direction].values;
    if (x0 + 16 < geometry_.width) {
        // The next block's half-pel area of the reconstructed picture: around its full-pel winner.
        const FullPel next = winners[static_cast<std::size_t>(mbIndex) + 1];
        const int last = std::min(geometry_.width - 1, next.x + 16);
        for (int y = std::max(0, next.y - 1); y <= std::min(geometry_.height - 1, next.y + 16); ++y)
            __builtin_prefetch(reconstructed.Plane(0) + static_cast<std::ptrdiff_t>(y) * geometry_.width + last);
    }
    const Vector v = RefineHalfPel(reconstructed.Plane(0), current.Plane(0), x0, y0,
                                   winners[static_cast<std::size_t>(mbIndex)], bounds);
    if (hierarchical_) {
        largest.x[direction] = std::max(largest.x[direction], std::abs(v.x) / 2);
        largest.y[direction] = std::max(largest.y[direction], std::abs(v.y) / 2);
    }
    return v;
}

void MotionEstimator::SearchMacroblockFullPel(PictureType type, const MotionPictures& pictures,
                                              const MotionEntry& entry, int row, int col, PictureSearch& search) {
    if (type == PictureType::I) return;
    const int index = row * geometry_.mb_width + col;
    const std::size_t at = static_cast<std::size_t>(index);
    search.fullPel[0].values[at] =
        SearchDirectionFullPel(search, 0, *pictures.oldSource, *pictures.current, index, 16 * col, 16 * row, entry);
    if (type == PictureType::B)
        search.fullPel[1].values[at] = SearchDirectionFullPel(search, 1, *pictures.newSource, *pictures.current,
                                                              index, 16 * col, 16 * row, entry);
}

void MotionEstimator::RefineMacroblock(const PictureSearch& search, PictureType type, const MotionPictures& pictures,
                                       const MotionEntry& entry, int row, int col, bool decideModes,
                                       MacroblockInfo& mb, LargestVectors& largest) const {
    const int stride = geometry_.width;
    const RoutineTable& r = *routines_;
    const int index = row * geometry_.mb_width + col;
    // A copy of a constant: clearing the record in place becomes a slow string store.
    static constexpr MacroblockInfo kCleared{};
    mb = kCleared;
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
    const Vector forward =
        RefineDirection(search, 0, *pictures.oldReference, *pictures.current, index, x0, y0, entry, largest);
    int vmc;
    int direction;  // mb_type prediction bits
    Vector backward;
    if (type == PictureType::P) {
        vmc = r.sse(referenceAt(*pictures.oldReference, forward), block, stride, forward.x & 1, forward.y & 1,
                    16);
        direction = kMbForward;
    } else {
        backward =
            RefineDirection(search, 1, *pictures.newReference, *pictures.current, index, x0, y0, entry, largest);
        int sses[3];
        r.predictionSses(referenceAt(*pictures.oldReference, forward), referenceAt(*pictures.newReference, backward),
                         block, stride, forward.x & 1, forward.y & 1, backward.x & 1, backward.y & 1, 16, sses);
        const int f = sses[0], b = sses[1], i = sses[2];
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
    mb.mb_type = direction;
    mb.var = vmc;
    if ((direction & kMbForward) || !decideModes) {
        mb.MV[0][0][0] = forward.x;
        mb.MV[0][0][1] = forward.y;
    }
    if ((direction & kMbBackward) || (!decideModes && type == PictureType::B)) {
        mb.MV[0][1][0] = backward.x;
        mb.MV[0][1][1] = backward.y;
    }
    if (!decideModes) return;
    // The zero vector's SSE is vmc when the search found the zero vector.
    int sz = 0;
    if (type == PictureType::P)
        sz = forward.x == 0 && forward.y == 0
                 ? vmc
                 : r.sse(pictures.oldReference->Plane(0) + static_cast<std::ptrdiff_t>(y0) * stride + x0, block, stride,
                         0, 0, 16);
    // Below kVarianceNeeded the intra decision keeps the prediction without looking at the variance.
    const int var = vmc >= kVarianceNeeded ? r.variance(block, stride) : 0;
    DecideMacroblockMode(DecisionRules(type), var, vmc, sz, kMotionFrame, 0, mb);
}

void MotionEstimator::EstimatePicture(PictureType type, const MotionPictures& pictures, const MotionEntry& entry,
                                      std::vector<MacroblockInfo>& macroblocks, ThreadPool* pool,
                                      bool decideModes) {
    BeginPicture(type, *pictures.current, pool);
    ParallelFor(pool, geometry_.mb_height, [&](int begin, int end, int worker) {
        EstimateRows(type, pictures, entry, macroblocks, decideModes, begin, end, worker);
    });
    EndPicture();
}

void MotionEstimator::BeginPicture(PictureType type, const Picture& current, ThreadPool* pool, int workers) {
    ParallelFor(pool, BeginBands(), [&](int begin, int end, int) {
        for (int band = begin; band < end; ++band) BeginPictureBand(current, band);
    });
    EndBeginPicture(type, workers > 0 ? workers : pool != nullptr ? pool->Threads() : 1);
}

void MotionEstimator::EstimateRows(PictureType type, const MotionPictures& pictures, const MotionEntry& entry,
                                   std::vector<MacroblockInfo>& macroblocks, bool decideModes, int firstRow,
                                   int endRow, int worker) {
    // Each row's full-pel searches are followed by its refinements while its areas are cached.
    for (int row = firstRow; row < endRow; ++row) {
        SearchRowFullPel(type, pictures, entry, row);
        RefineRow(type, pictures, entry, macroblocks, decideModes, row, worker);
    }
}

void MotionEstimator::SearchRowFullPel(PictureType type, const MotionPictures& pictures, const MotionEntry& entry,
                                       int row) {
    PictureSearch& search = searches_[static_cast<std::size_t>(searching_)];
    if (hierarchical_) ReducedSearchRows(type, search, row, row + 1);
    for (int col = 0; col < geometry_.mb_width; ++col) SearchMacroblockFullPel(type, pictures, entry, row, col, search);
    if (!hierarchical_ || type == PictureType::I) return;
    LargestVectors offsets;
    const std::size_t first = static_cast<std::size_t>(row * geometry_.mb_width);
    for (int d = 0; d < (type == PictureType::B ? 2 : 1); ++d)
        for (int col = 0; col < geometry_.mb_width; ++col) {
            const FullPel winner = search.fullPel[d].values[first + static_cast<std::size_t>(col)];
            offsets.x[d] = std::max(offsets.x[d], std::abs(winner.x - 16 * col));
            offsets.y[d] = std::max(offsets.y[d], std::abs(winner.y - 16 * row));
        }
    search.rowOffsets.values[static_cast<std::size_t>(row)] = offsets;
}

int MotionEstimator::ReferenceRowsRead(PictureType type, int row) const {
    if (type == PictureType::I) return 0;
    // The half-pel refinement and the prediction read up to the row below a winner's 16.
    int lowest = 16 * row;
    const std::size_t first = static_cast<std::size_t>(row * geometry_.mb_width);
    for (int d = 0; d < (type == PictureType::B ? 2 : 1); ++d)
        for (std::size_t m = first; m < first + static_cast<std::size_t>(geometry_.mb_width); ++m)
            lowest = std::max(lowest, searches_[static_cast<std::size_t>(searching_)].fullPel[d].values[m].y);
    return std::min(geometry_.mb_height, (lowest + 16) / 16 + 1);
}

void MotionEstimator::RefineRow(PictureType type, const MotionPictures& pictures, const MotionEntry& entry,
                                std::vector<MacroblockInfo>& macroblocks, bool decideModes, int row, int worker,
                                int searchIndex) {
    PictureSearch& search = searches_[static_cast<std::size_t>(searchIndex)];
    // Each macroblock's searches are its own, so rows go in any order; each row finds its own
    // largest vectors, each worker keeps the maxima of its rows, and the picture's are the
    // maxima of those.
    LargestVectors chunk;
    for (int col = 0; col < geometry_.mb_width; ++col)
        RefineMacroblock(search, type, pictures, entry, row, col, decideModes,
                         macroblocks[static_cast<std::size_t>(row * geometry_.mb_width + col)], chunk);
    Merge(search.workerLargest[static_cast<std::size_t>(worker)], chunk);
}

void MotionEstimator::EndPicture(int search) {
    largest_ = LargestVectors{};
    for (const LargestVectors& part : searches_[static_cast<std::size_t>(search)].workerLargest) Merge(largest_, part);
}

void MotionEstimator::PredictFCodes(PictureType type, int search, const MotionPictures& pictures,
                                    const MotionEntry& entry, const std::vector<int>& pendingRows,
                                    PictureFCodes fCodes) const {
    if (type == PictureType::I || !hierarchical_) return;
    const PictureSearch& picture = searches_[static_cast<std::size_t>(search)];
    LargestVectors refined, pending;
    for (const LargestVectors& part : picture.workerLargest) Merge(refined, part);
    for (const int row : pendingRows) Merge(pending, picture.rowOffsets.values[static_cast<std::size_t>(row)]);
    int predicted[2][2];
    const int directions = type == PictureType::B ? 2 : 1;
    for (int d = 0; d < directions; ++d)
        for (int c = 0; c < 2; ++c) {
            const int known = c == 0 ? refined.x[d] : refined.y[d];
            const int m = c == 0 ? pending.x[d] : pending.y[d];
            int largest = std::max(known, m);
            if (m > 0 && FCodeOfMagnitude(std::max(known, m - 1)) != FCodeOfMagnitude(largest)) {
                // m - 1 unless a winner at m stays there once refined.
                const Picture& reference = d == 0 ? *pictures.oldReference : *pictures.newReference;
                largest = m - 1;
                for (std::size_t k = 0; k < pendingRows.size() && largest < m; ++k) {
                    const int row = pendingRows[k];
                    const LargestVectors& offsets = picture.rowOffsets.values[static_cast<std::size_t>(row)];
                    if ((c == 0 ? offsets.x[d] : offsets.y[d]) != m) continue;
                    for (int col = 0; col < geometry_.mb_width && largest < m; ++col) {
                        const int index = row * geometry_.mb_width + col;
                        const FullPel winner = picture.fullPel[d].values[static_cast<std::size_t>(index)];
                        if (std::abs(c == 0 ? winner.x - 16 * col : winner.y - 16 * row) != m) continue;
                        LargestVectors unused;
                        const Vector v = RefineDirection(picture, d, reference, *pictures.current, index, 16 * col,
                                                         16 * row, entry, unused);
                        largest = std::max(largest, std::abs(c == 0 ? v.x : v.y) / 2);
                    }
                }
            }
            predicted[d][c] = FCodeOfMagnitude(largest);
        }
    for (int d = 0; d < directions; ++d) {
        fCodes[d][0] = predicted[d][0];
        fCodes[d][1] = predicted[d][1];
        if (video_.IsMpeg1()) fCodes[d][0] = fCodes[d][1] = std::max(fCodes[d][0], fCodes[d][1]);
    }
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
