// Rebuilding the rows of a picture beside its writing gives the picture that rebuilding after
// the writing gives, and a writing that fails half way ends it without waiting for the rest.
// Work beside it that needs the first rows of the reconstruction runs only once they are
// rebuilt, or waits for them itself, for fewer than it was placed after.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "mpegvideo/block_coding.h"
#include "mpegvideo/quantiser_matrices.h"

namespace vantorm {
namespace {

struct CoderFixture {
    VideoParameters video;
    VideoGeometry geometry;
    Picture source, prediction;
    BlockCoder coder;
    std::vector<MacroblockInfo> macroblocks;

    CoderFixture() {
        video.video_type = 3;
        geometry = ComputeGeometry(video, 96, 80);
        source.Allocate(geometry);
        prediction.Allocate(geometry);
        std::uint32_t seed = 99;
        for (int c = 0; c < 3; ++c)
            for (std::size_t i = 0; i < source.planes[c].size(); ++i) {
                seed = seed * 1664525u + 1013904223u;
                source.planes[c][i] = static_cast<std::uint8_t>(seed >> 24);
                prediction.planes[c][i] = static_cast<std::uint8_t>(128 + ((seed >> 8) & 15));
            }
        EXPECT_TRUE(coder.Configure(geometry, PlainRoutines(), MakeQuantiserMatrix(kDefaultIntraMatrix, false),
                                    MakeQuantiserMatrix(kBuiltInNonIntraMatrix, true), VideoSyntax::Mpeg2));
        macroblocks.assign(static_cast<std::size_t>(geometry.Macroblocks()), MacroblockInfo{});
        for (std::size_t m = 0; m < macroblocks.size(); ++m) {
            macroblocks[m].mb_type = m % 3 == 0 ? kMbIntra : kMbForward;
            macroblocks[m].dct_type = static_cast<int>(m % 2);
        }
        coder.Transform(source, prediction, macroblocks);
    }

    // Quantises the first count macroblocks in order, as the picture writer does.
    bool Quantise(int count) {
        for (int m = 0; m < count; ++m) {
            MacroblockInfo& mb = macroblocks[static_cast<std::size_t>(m)];
            coder.QuantiseMacroblock(m, mb, 4 + 2 * (m % 5), 0, 0, true);
            mb.mb_type |= kMbPattern;  // the writer goes on changing the record afterwards
        }
        return count == geometry.Macroblocks();
    }

    // The picture rebuilt after the whole writing.
    Picture RebuiltAfterTheWriting() {
        Quantise(geometry.Macroblocks());
        Picture picture;
        picture.Allocate(geometry);
        coder.Reconstruct(macroblocks, prediction, 0, picture);
        return picture;
    }
};

TEST(OverlappedReconstruction, SameAsAfterTheWriting) {
    const Picture expected = CoderFixture().RebuiltAfterTheWriting();

    for (int threads : {1, 2, 8}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        ThreadPool pool(threads);
        CoderFixture beside;
        Picture rebuilt;
        rebuilt.Allocate(beside.geometry);
        ASSERT_TRUE(beside.coder.WriteAndReconstruct([&] { return beside.Quantise(beside.geometry.Macroblocks()); },
                                                     beside.prediction, 0, rebuilt, &pool, beside.macroblocks));
        for (int c = 0; c < 3; ++c) EXPECT_TRUE(rebuilt.planes[c] == expected.planes[c]) << "plane " << c;

        // A writing that stops after the first row and a half fails, and the call returns.
        CoderFixture failing;
        EXPECT_FALSE(failing.coder.WriteAndReconstruct(
            [&] { return failing.Quantise(failing.geometry.mb_width * 3 / 2); }, failing.prediction, 0, rebuilt,
            &pool, failing.macroblocks));
    }
}

TEST(OverlappedReconstruction, BesideWorkRunsOnceTheRowsItNeedsAreRebuilt) {
    CoderFixture after;
    const Picture expected = after.RebuiltAfterTheWriting();
    const VideoGeometry& g = after.geometry;

    for (int threads : {2, 3, 8}) {
        for (const bool itemsWait : {false, true}) {
            SCOPED_TRACE(testing::Message() << threads << " threads" << (itemsWait ? ", items waiting" : ""));
            ThreadPool pool(threads);
            for (const int writtenRows : {g.mb_height, 2}) {
                SCOPED_TRACE(testing::Message() << writtenRows << " rows written");
                CoderFixture beside;
                Picture rebuilt;
                rebuilt.Allocate(g);
                // Item k is placed after the first k % (rows + 1) rows and needs them all, or, waiting
                // itself, the first half of them; it finds them as they end up.
                const int items = 3 * (g.mb_height + 1);
                std::vector<std::atomic<int>> ran(static_cast<std::size_t>(items));
                std::atomic<int> early{0};
                BesideWork work;
                work.items = items;
                work.rowsNeeded = [&](int item) { return item % (g.mb_height + 1); };
                work.itemsAwaitRows = itemsWait;
                const auto needed = [&](int item) { return itemsWait ? (work.rowsNeeded(item) + 1) / 2 : work.rowsNeeded(item); };
                work.run = [&](int item, int) {
                    const int rows = needed(item);
                    if (itemsWait && !beside.coder.AwaitRebuiltRows(rows)) return;
                    for (int c = 0; c < 3; ++c) {
                        const std::size_t bytes = static_cast<std::size_t>(rows) * (c == 0 ? 16 * g.width : 8 * g.chroma_width);
                        for (std::size_t i = 0; i < bytes; ++i)
                            if (rebuilt.planes[c][i] != expected.planes[c][i]) {
                                early.fetch_add(1);
                                break;
                            }
                    }
                    ran[static_cast<std::size_t>(item)].fetch_add(1);
                };
                const bool written = beside.coder.WriteAndReconstruct(
                    [&] { return beside.Quantise(writtenRows * g.mb_width); }, beside.prediction, 0, rebuilt, &pool,
                    beside.macroblocks, work);
                EXPECT_EQ(written, writtenRows == g.mb_height);
                EXPECT_EQ(early.load(), 0) << "an item ran before the rows it needs were rebuilt";
                for (int item = 0; item < items; ++item) {
                    // After a failed writing the items that need rows not written are left out.
                    const int expectedRuns = needed(item) <= writtenRows ? 1 : 0;
                    EXPECT_EQ(ran[static_cast<std::size_t>(item)].load(), expectedRuns) << "item " << item;
                }
            }
        }
    }
}

}  // namespace
}  // namespace vantorm
