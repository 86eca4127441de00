#include "mpegvideo/block_coding.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantorm {

BlockPosition BlockPositionOf(int block, const VideoGeometry& geometry) {
    if (block < 4) return {0, 8 * (block & 1), 8 * (block >> 1)};
    const int k = block - 4;
    const int component = 1 + (k & 1);
    const int j = k >> 1;
    if (geometry.chroma_format == 1) return {component, 0, 0};
    if (geometry.chroma_format == 2) return {component, 0, 8 * j};
    return {component, 8 * (j >> 1), 8 * (j & 1)};
}

bool BlockCoder::Configure(const VideoGeometry& geometry, const RoutineTable& routines,
                           const QuantiserMatrix& intraMatrix, const QuantiserMatrix& nonIntraMatrix,
                           VideoSyntax syntax, ThreadPool* pool) {
    geometry_ = geometry;
    routines_ = &routines;
    intraMatrix_ = intraMatrix;
    nonIntraMatrix_ = nonIntraMatrix;
    syntax_ = syntax;
    blocks_ = geometry.blocks_per_macroblock;
    kernels_.emplace(routines, pool);
    try {
        intraLanes_ = std::make_shared<const QuantiserLaneTable>(intraMatrix, true);
        nonIntraLanes_ = std::make_shared<const QuantiserLaneTable>(nonIntraMatrix, false);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int fieldDct = 0; fieldDct < 2; ++fieldDct)
        for (int b = 0; b < blocks_; ++b) {
            const BlockPosition p = BlockPositionOf(b, geometry);
            const bool luma = p.component == 0;
            const int planeWidth = luma ? geometry.width : geometry.chroma_width;
            const int mbHeight = luma ? 16 : geometry.ChromaMacroblockHeight();
            // Field DCT: the upper blocks take the top field's lines, the lower ones the bottom
            // field's. 4:2:0 chroma stays frame-organised.
            const bool split = fieldDct != 0 && mbHeight == 16;
            const int line = split ? p.dy / 8 : p.dy;
            placements_[static_cast<std::size_t>(fieldDct)][static_cast<std::size_t>(b)] = {
                p.component, line * planeWidth + p.dx, split ? 2 * planeWidth : planeWidth};
        }
    try {
        const std::size_t size = static_cast<std::size_t>(geometry.Macroblocks()) * blocks_ * 64;
        coefficients_.values.assign(size, 0);
        levels_.values.assign(size, 0);
        quantisedRecords_.assign(static_cast<std::size_t>(geometry.Macroblocks()), MacroblockInfo{});
        aheadScale_.assign(static_cast<std::size_t>(geometry.Macroblocks()), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

std::array<std::size_t, 3> BlockCoder::MacroblockCorners(int macroblock) const {
    const std::size_t row = static_cast<std::size_t>(macroblock / geometry_.mb_width);
    const std::size_t col = static_cast<std::size_t>(macroblock % geometry_.mb_width);
    const std::size_t chroma = row * static_cast<std::size_t>(geometry_.ChromaMacroblockHeight() * geometry_.chroma_width) +
                               col * static_cast<std::size_t>(geometry_.ChromaMacroblockWidth());
    return {row * 16 * static_cast<std::size_t>(geometry_.width) + col * 16, chroma, chroma};
}

// Inlined: a call would be taken for one without effects, and dropped.
[[gnu::always_inline]] inline void BlockCoder::PrefetchAhead(const std::array<std::size_t, 3>& corners,
                                                             const Picture& picture, bool forWriting) const {
    // The line with the last sample kAhead macroblocks on, in every row. Beyond a row's end the
    // addresses fall on later rows or outside the planes, where a prefetch does nothing.
    constexpr int kAhead = 4;
    const auto rows = [&](int component, int width, int rowCount, int planeWidth) {
        const std::uint8_t* at =
            picture.Plane(component) + corners[static_cast<std::size_t>(component)] + (kAhead + 1) * width - 1;
        for (int row = 0; row < rowCount; ++row, at += planeWidth) {
            if (forWriting)
                __builtin_prefetch(at, 1);
            else
                __builtin_prefetch(at);
        }
    };
    rows(0, 16, 16, geometry_.width);
    const int chromaWidth = geometry_.ChromaMacroblockWidth();
    for (int c = 1; c < 3; ++c) rows(c, chromaWidth, geometry_.ChromaMacroblockHeight(), geometry_.chroma_width);
}

void BlockCoder::Transform(const Picture& source, const Picture& prediction,
                           const std::vector<MacroblockInfo>& macroblocks, ThreadPool* pool) {
    const int perRow = geometry_.mb_width;
    ParallelFor(pool, geometry_.mb_height, [&](int begin, int end, int) {
        TransformMacroblocks(source, prediction, macroblocks, begin * perRow, end * perRow, coefficients_);
    });
}

bool BlockCoder::AllocateAheadStore() {
    try {
        aheadCoefficients_.values.assign(static_cast<std::size_t>(geometry_.Macroblocks()) * blocks_ * 64, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void BlockCoder::TransformMacroblocks(const Picture& source, const Picture& prediction,
                                      const std::vector<MacroblockInfo>& macroblocks, int first, int end,
                                      PictureBlocks& into) {
    const BlockKernels& kernels = *kernels_;
    for (int m = first; m < end; ++m) {
        const bool fieldDct = !macroblocks.empty() && macroblocks[static_cast<std::size_t>(m)].dct_type != 0;
        const std::array<std::size_t, 3> corners = MacroblockCorners(m);
        PrefetchAhead(corners, source, false);
        PrefetchAhead(corners, prediction, false);
        std::int16_t* block = into.values.data() + static_cast<std::size_t>(m) * blocks_ * 64;
        // The luma blocks in pairs side by side (0 and 1, 2 and 3, in either organisation).
        for (int b = 0; b < 4; b += 2, block += 128) {
            const std::size_t offset = corners[0] + static_cast<std::size_t>(Placement(b, fieldDct).offset);
            kernels.DifferenceAndForwardDctPair(source.Plane(0) + offset, prediction.Plane(0) + offset,
                                                Placement(b, fieldDct).stride, block);
        }
        // The chroma blocks in pairs of the same place in Cb and Cr.
        for (int b = 4; b < blocks_; b += 2, block += 128) {
            const BlockPlacement& p = Placement(b, fieldDct);
            const std::size_t offset = corners[1] + static_cast<std::size_t>(p.offset);
            kernels.DifferenceAndForwardDctTwoPlanes(source.Plane(1) + offset, prediction.Plane(1) + offset,
                                                     source.Plane(2) + offset, prediction.Plane(2) + offset, p.stride,
                                                     block);
        }
    }
}

int BlockCoder::QuantiseMacroblock(int index, MacroblockInfo& mb, int mquant, int q_scale_type,
                                   int intra_dc_precision, bool constantBitRate) {
    const std::size_t i = static_cast<std::size_t>(index);
    if (!constantBitRate && aheadScale_[i] == mquant) {
        mb.mquant = quantisedRecords_[i].mquant;
        mb.cbp = quantisedRecords_[i].cbp;
    } else {
        Quantise(index, mb, mquant, q_scale_type, intra_dc_precision, constantBitRate);
    }
    aheadScale_[i] = 0;
    // The rebuilding threads take whole rows: telling them at each row's end keeps the writing
    // thread's cache line to itself the rest of the time. In the last row, which the next picture
    // waits for once the writing ends, they follow a few macroblocks at a time.
    const int done = index + 1;
    if (done % geometry_.mb_width == 0 ||
        (done % kLastRowStep == 0 && done > geometry_.Macroblocks() - geometry_.mb_width))
        progress_.quantised.store(done, std::memory_order_release);
    return mb.cbp;
}

void BlockCoder::QuantiseAndReconstructAhead(std::vector<MacroblockInfo>& macroblocks, int firstRow, int endRow,
                                             int mquant, int q_scale_type, int intra_dc_precision,
                                             const Picture& prediction, Picture* reconstruction) {
    const int first = firstRow * geometry_.mb_width, end = endRow * geometry_.mb_width;
    for (int m = first; m < end; ++m) {
        Quantise(m, macroblocks[static_cast<std::size_t>(m)], mquant, q_scale_type, intra_dc_precision, false);
        aheadScale_[static_cast<std::size_t>(m)] = mquant;
    }
    if (reconstruction != nullptr)
        ReconstructMacroblocks(quantisedRecords_, prediction, intra_dc_precision, *reconstruction, first, end);
}

void BlockCoder::Quantise(int index, MacroblockInfo& mb, int mquant, int q_scale_type, int intra_dc_precision,
                          bool constantBitRate) {
    const RoutineTable& routines = *routines_;
    // The blocks a few macroblocks ahead: they were mostly written on other cores, whose caches
    // take longer to answer than one macroblock's coding.
    constexpr int kPrefetchAhead = 6;
    if (index + kPrefetchAhead < geometry_.Macroblocks()) {
        PrefetchBlocks(Coefficients(index + kPrefetchAhead, 0));
        PrefetchBlocksForWriting(MutableLevels(index + kPrefetchAhead, 0));
    }
    // The record is copied before its scale and pattern change: copying it after those stores
    // would read them back before they could be forwarded.
    MacroblockInfo& saved = quantisedRecords_[static_cast<std::size_t>(index)];
    saved = mb;
    int cbp = 0;
    std::int16_t* coefficients = Coefficients(index, 0);
    std::int16_t* levels = MutableLevels(index, 0);
    if (mb.mb_type & kMbIntra) {
        const int raiseLimit = intraMatrix_.values[31];
        for (;;) {
            bool large = false;
            const QuantiserLanes* lanes = LanesOf(*intraLanes_, mquant);
            for (int b = 0; b < blocks_; ++b)
                large |= lanes != nullptr
                             ? routines.quantiseIntraLanes(coefficients + 64 * b, levels + 64 * b, *lanes,
                                                           intra_dc_precision, syntax_)
                             : QuantiseIntraBlock(coefficients + 64 * b, levels + 64 * b, intraMatrix_, mquant,
                                                  intra_dc_precision, syntax_);
            if (!(constantBitRate && large && mquant < raiseLimit)) break;
            const int coarser = NextQuantiserScale(mquant, q_scale_type);
            if (coarser == mquant) break;
            mquant = coarser;
        }
        cbp = (1 << blocks_) - 1;
    } else {
        if (const QuantiserLanes* lanes = LanesOf(*nonIntraLanes_, mquant)) {
            cbp = routines.quantiseNonIntraMacroblockLanes(coefficients, levels, blocks_, *lanes, syntax_);
        } else {
            for (int b = 0; b < blocks_; ++b) {
                const bool coded = routines.quantiseNonIntra(coefficients + 64 * b, levels + 64 * b, nonIntraMatrix_,
                                                             mquant, syntax_);
                cbp = (cbp << 1) | (coded ? 1 : 0);
            }
        }
    }
    mb.mquant = saved.mquant = mquant;
    mb.cbp = saved.cbp = cbp;
}

void BlockCoder::PrefetchBlocks(const std::int16_t* blocks) const {
    // The blocks of a macroblock were written a picture's work ago and have mostly left the
    // nearer caches; fetching the next macroblock's while this one is coded hides the wait.
    const char* bytes = reinterpret_cast<const char*>(blocks);
    for (int offset = 0; offset < blocks_ * 128; offset += 64) __builtin_prefetch(bytes + offset);
}

void BlockCoder::PrefetchBlocksForWriting(std::int16_t* blocks) const {
    // The rebuilding threads read the last picture's levels, so their lines lie in other cores.
    char* bytes = reinterpret_cast<char*>(blocks);
    for (int offset = 0; offset < blocks_ * 128; offset += 64) __builtin_prefetch(bytes + offset, 1);
}

void BlockCoder::CopyMacroblock(const std::array<std::size_t, 3>& corners, const Picture& prediction,
                                Picture& reconstruction) const {
    for (int c = 0; c < 3; ++c) {
        const bool luma = c == 0;
        const int width = luma ? 16 : geometry_.ChromaMacroblockWidth();
        const int height = luma ? 16 : geometry_.ChromaMacroblockHeight();
        const int planeWidth = luma ? geometry_.width : geometry_.chroma_width;
        const std::size_t offset = corners[static_cast<std::size_t>(c)];
        CopyRows(prediction.Plane(c) + offset, reconstruction.Plane(c) + offset, planeWidth, width, height);
    }
}

void BlockCoder::CopyRows(const std::uint8_t* from, std::uint8_t* to, int stride, int width, int rows) {
    if (from == to) return;  // the prediction built in the reconstruction store itself
    // Rows of a fixed width copy as single moves rather than calls.
    const auto copy = [&](auto rowBytes) {
        for (int r = 0; r < rows; ++r)
            std::memcpy(to + static_cast<std::ptrdiff_t>(r) * stride, from + static_cast<std::ptrdiff_t>(r) * stride,
                        rowBytes);
    };
    if (width == 8)
        copy(std::integral_constant<std::size_t, 8>{});
    else if (width == 16)
        copy(std::integral_constant<std::size_t, 16>{});
    else
        copy(static_cast<std::size_t>(width));
}

void BlockCoder::Reconstruct(const std::vector<MacroblockInfo>& macroblocks, const Picture& prediction,
                             int intra_dc_precision, Picture& reconstruction, ThreadPool* pool) {
    const int perRow = geometry_.mb_width;
    ParallelFor(pool, geometry_.mb_height, [&](int begin, int end, int) {
        ReconstructMacroblocks(macroblocks, prediction, intra_dc_precision, reconstruction, begin * perRow,
                               end * perRow);
    });
}

namespace {

// Whether every level after the first (the DC) is zero.
bool OnlyFirstLevel(const std::int16_t* levels) {
#if defined(__SSE2__)
    const auto row = [levels](int i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + 8 * i)); };
    const __m128i first = _mm_andnot_si128(_mm_cvtsi32_si128(0xFFFF), row(0));
    const __m128i any = _mm_or_si128(_mm_or_si128(_mm_or_si128(first, row(1)), _mm_or_si128(row(2), row(3))),
                                     _mm_or_si128(_mm_or_si128(row(4), row(5)), _mm_or_si128(row(6), row(7))));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
#else
    for (int i = 1; i < 64; ++i)
        if (levels[i] != 0) return false;
    return true;
#endif
}

}  // namespace

// Inlined: it runs twice for every pair of blocks.
[[gnu::always_inline]] inline bool BlockCoder::RebuildBlock(int macroblock, int index, bool coded, bool intra,
                                                            const QuantiserLanes* lanes, int mquant,
                                                            int intra_dc_precision, const std::uint8_t* prediction,
                                                            std::uint8_t* reconstruction, int stride,
                                                            std::int16_t* block) const {
    if (!coded) {
        CopyRows(prediction, reconstruction, stride, 8, 8);
        return false;
    }
    const std::int16_t* levels = Levels(macroblock, index);
    bool onlyFirst;
    if (lanes != nullptr) {
        onlyFirst = intra ? routines_->dequantiseIntraLanes(levels, block, *lanes, intra_dc_precision, syntax_)
                          : routines_->dequantiseNonIntraLanes(levels, block, *lanes, syntax_);
    } else {
        if (intra)
            DequantiseIntraBlock(levels, block, intraMatrix_, mquant, intra_dc_precision, syntax_);
        else
            DequantiseNonIntraBlock(levels, block, nonIntraMatrix_, mquant, syntax_);
        onlyFirst = OnlyFirstLevel(levels);
    }
    // A block whose only coefficient is the DC rebuilds by one difference throughout; one whose
    // last coefficient mismatch control set to 1 as well adds a fixed pattern to it.
    if ((block[63] == 0 || block[63] == 1) && onlyFirst) {
        const int difference = kernels_->DcOnlyDifference(block[0]);
        if (block[63] == 0 && difference != BlockKernels::kNotFlat) {
            BlockKernels::AddFlatDifference(prediction, difference, reconstruction, stride);
            return false;
        }
        const std::int16_t* pattern = block[63] == 1 ? kernels_->DcAndLastPattern(block[0]) : nullptr;
        if (pattern != nullptr) {
            BlockKernels::AddFlatDifferenceAndPattern(prediction, difference, pattern, reconstruction, stride);
            return false;
        }
    }
    return true;
}

void BlockCoder::ReconstructMacroblocks(const std::vector<MacroblockInfo>& macroblocks, const Picture& prediction,
                                        int intra_dc_precision, Picture& reconstruction, int first, int end) const {
    for (int m = first; m < end; ++m) {
        const MacroblockInfo& mb = macroblocks[static_cast<std::size_t>(m)];
        if (m + 1 < end) PrefetchBlocks(Levels(m + 1, 0));
        const bool intra = (mb.mb_type & kMbIntra) != 0;
        const std::array<std::size_t, 3> corners = MacroblockCorners(m);
        PrefetchAhead(corners, prediction, false);
        if (&reconstruction != &prediction) PrefetchAhead(corners, reconstruction, true);
        if (!intra && mb.cbp == 0) {
            // No block has coefficients: the whole macroblock is its prediction.
            CopyMacroblock(corners, prediction, reconstruction);
            continue;
        }
        const QuantiserLanes* lanes = LanesOf(intra ? *intraLanes_ : *nonIntraLanes_, mb.mquant);
        // The blocks in pairs of the same stride (luma side by side or one above the other, Cb
        // and Cr at the same place); two that both need the whole inverse transform take it
        // together.
        for (int b = 0; b < blocks_; b += 2) {
            const BlockPlacement& p = Placement(b, mb.dct_type != 0);
            const BlockPlacement& q = Placement(b + 1, mb.dct_type != 0);
            const std::size_t at = corners[static_cast<std::size_t>(p.component)] + static_cast<std::size_t>(p.offset);
            const std::size_t nextAt =
                corners[static_cast<std::size_t>(q.component)] + static_cast<std::size_t>(q.offset);
            const std::uint8_t* from = prediction.Plane(p.component) + at;
            const std::uint8_t* nextFrom = prediction.Plane(q.component) + nextAt;
            std::uint8_t* to = reconstruction.Plane(p.component) + at;
            std::uint8_t* nextTo = reconstruction.Plane(q.component) + nextAt;
            const auto coded = [&](int block) { return intra || (mb.cbp & (1 << (blocks_ - 1 - block))) != 0; };
            alignas(32) std::int16_t first[64], second[64];
            const bool firstLeft = RebuildBlock(m, b, coded(b), intra, lanes, mb.mquant, intra_dc_precision, from, to,
                                                p.stride, first);
            const bool secondLeft = RebuildBlock(m, b + 1, coded(b + 1), intra, lanes, mb.mquant, intra_dc_precision,
                                                 nextFrom, nextTo, q.stride, second);
            if (firstLeft && secondLeft)
                kernels_->InverseDctAndAdditionPair(first, second, from, to, nextFrom, nextTo, p.stride);
            else if (firstLeft)
                kernels_->InverseDctAndAddition(first, from, to, p.stride);
            else if (secondLeft)
                kernels_->InverseDctAndAddition(second, nextFrom, nextTo, q.stride);
        }
    }
}



bool BlockCoder::AwaitQuantised(int macroblocksNeeded) const {
    SpinWait wait;
    while (progress_.quantised.load(std::memory_order_acquire) < macroblocksNeeded) {
        if (progress_.ended.load(std::memory_order_acquire) &&
            progress_.quantised.load(std::memory_order_acquire) < macroblocksNeeded)
            return false;
        wait.Pause();
    }
    return true;
}

template <typename GiveUp>
bool BlockCoder::AwaitRowsRebuilt(int rows, GiveUp giveUp) const {
    rows = std::min(rows, progress_.rows);
    SpinWait wait;
    for (int row = 0; row < rows; ++row)
        while (!progress_.rowRebuilt[static_cast<std::size_t>(row)].load(std::memory_order_acquire)) {
            if (giveUp()) return false;
            wait.Pause();
        }
    return true;
}

bool BlockCoder::AwaitRebuiltRows(int rows) {
    // Rows are rebuilt once quantised; all of them are, unless the writing failed.
    if (rows > 0 && !AwaitQuantised(std::min(rows, progress_.rows) * geometry_.mb_width)) return false;
    return AwaitRowsRebuilt(rows, [] { return false; });
}

bool BlockCoder::AwaitRebuiltRowsUnlessLate(int rows, int lateRows) {
    const int lateFrom = std::max(0, geometry_.mb_height - lateRows) * geometry_.mb_width;
    const auto late = [&] {
        return progress_.ended.load(std::memory_order_acquire) ||
               progress_.quantised.load(std::memory_order_acquire) >= lateFrom;
    };
    return !late() && AwaitRowsRebuilt(rows, late);
}

bool BlockCoder::WriteAndReconstruct(const std::function<bool()>& write, const Picture& prediction,
                                     int intra_dc_precision, Picture& reconstruction, ThreadPool* pool,
                                     const std::vector<MacroblockInfo>& macroblocks, const BesideWork& beside,
                                     bool rebuiltAhead) {
    const int others = beside.items;
    if (pool == nullptr) {
        const bool written = write();
        if (written && !rebuiltAhead) Reconstruct(macroblocks, prediction, intra_dc_precision, reconstruction);
        for (int item = 0; item < others; ++item) beside.run(item, 0);
        return written;
    }
    const int perRow = geometry_.mb_width;
    const int rows = rebuiltAhead ? 0 : geometry_.mb_height;
    progress_.quantised.store(0);
    progress_.ended.store(false);
    if (progress_.rows != rows) {
        progress_.rowRebuilt = std::make_unique<std::atomic<bool>[]>(static_cast<std::size_t>(rows));
        progress_.rows = rows;
    }
    for (int row = 0; row < rows; ++row) progress_.rowRebuilt[static_cast<std::size_t>(row)].store(false);

    // The order in which the threads take the work: the items that need no rebuilt rows, then
    // each row's rebuilding followed by the items that need the rows up to it, each group in the
    // items' order. An entry e >= 0 is item e, an entry ~row the rebuilding of a row. The items
    // are counted per rows needed: the group needing r rows starts after the items needing fewer
    // and the rebuilding of r rows.
    std::vector<int>& needs = besideNeeds_;
    needs.assign(static_cast<std::size_t>(others), 0);
    for (int item = 0; item < others && rows > 0 && beside.rowsNeeded; ++item)
        needs[static_cast<std::size_t>(item)] = std::clamp(beside.rowsNeeded(item), 0, rows);
    std::vector<int>& place = besidePlaces_;
    place.assign(static_cast<std::size_t>(rows) + 2, 0);
    for (const int need : needs) ++place[static_cast<std::size_t>(need) + 1];
    for (int r = 0; r <= rows; ++r) place[static_cast<std::size_t>(r) + 1] += place[static_cast<std::size_t>(r)];
    std::vector<int>& order = besideOrder_;
    order.resize(static_cast<std::size_t>(others + rows));
    for (int r = 0; r < rows; ++r) order[static_cast<std::size_t>(place[static_cast<std::size_t>(r) + 1] + r)] = ~r;
    for (int r = 0; r <= rows; ++r) place[static_cast<std::size_t>(r)] += r;
    for (int item = 0; item < others; ++item)
        order[static_cast<std::size_t>(place[static_cast<std::size_t>(needs[static_cast<std::size_t>(item)])]++)] = item;

    bool written = false;
    // Two threads keep up with the writing; more would only wait for it.
    constexpr int kRebuildingThreads = 2;
    pool->ParallelForBeside(
        static_cast<int>(order.size()),
        [&](int begin, int end, int worker) {
            for (int k = begin; k < end; ++k) {
                const int entry = order[static_cast<std::size_t>(k)];
                if (entry >= 0) {
                    if (beside.itemsAwaitRows || AwaitRebuiltRows(needs[static_cast<std::size_t>(entry)]))
                        beside.run(entry, worker);
                    continue;
                }
                const int row = ~entry;
                // Whole rows, and the last one in the steps it is quantised in.
                const int step = row == geometry_.mb_height - 1 ? kLastRowStep : perRow;
                for (int first = row * perRow, end = first + perRow; first < end; first += step) {
                    const int last = std::min(end, first + step);
                    if (!AwaitQuantised(last)) return;  // the writing failed before these macroblocks
                    ReconstructMacroblocks(quantisedRecords_, prediction, intra_dc_precision, reconstruction, first,
                                           last);
                }
                progress_.rowRebuilt[static_cast<std::size_t>(row)].store(true, std::memory_order_release);
            }
        },
        [&] {
            written = write();
            progress_.ended.store(true, std::memory_order_release);
        },
        kRebuildingThreads + others);
    return written;
}

}  // namespace vantorm
