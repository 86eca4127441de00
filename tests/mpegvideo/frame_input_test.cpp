#include "mpegvideo/frame_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <chrono>
#include <atomic>
#include <vector>

namespace vantorm {
namespace {

struct Fixture {
    VideoParameters video;
    VideoGeometry geometry;
    FrameInput input;

    Fixture(int width, int height, int grey = 0) {
        video.gop_length = 3;
        video.grey = grey;
        geometry = ComputeGeometry(video, width, height);
        const char* failed = nullptr;
        EXPECT_TRUE(input.Allocate(video, geometry, PlainRoutines(), failed));
    }
    std::vector<std::uint8_t> Frame(std::uint8_t blue, std::uint8_t green, std::uint8_t red) const {
        std::vector<std::uint8_t> frame(static_cast<std::size_t>(geometry.horizontal_size) * geometry.vertical_size * 4);
        for (std::size_t i = 0; i < frame.size(); i += 4) {
            frame[i] = blue;
            frame[i + 1] = green;
            frame[i + 2] = red;
        }
        return frame;
    }
};

TEST(FrameInput, RingOfThreeAndStoreInDisplayOrder) {
    Fixture f(32, 32);
    std::vector<std::vector<std::uint8_t>> frames;
    for (int k = 0; k < 5; ++k) frames.push_back(f.Frame(0, static_cast<std::uint8_t>(40 * k), 0));
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(f.input.QueueFrame(frames[k].data(), FrameRowOrder::BottomRowFirst));
    EXPECT_FALSE(f.input.QueueFrame(frames[3].data(), FrameRowOrder::BottomRowFirst));

    const Picture* picture = f.input.GetFrame(0);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(f.input.QueuedFrames(), 2);  // exactly one frame taken
    const std::uint8_t y0 = picture->planes[0][0];
    ASSERT_TRUE(f.input.QueueFrame(frames[3].data(), FrameRowOrder::BottomRowFirst));
    EXPECT_FALSE(f.input.CanGetFrame(4));
    ASSERT_TRUE(f.input.CanGetFrame(3));
    ASSERT_NE(picture = f.input.GetFrame(3), nullptr);
    EXPECT_EQ(f.input.QueuedFrames(), 0);
    const std::uint8_t y3 = picture->planes[0][0];
    ASSERT_NE(picture = f.input.GetFrame(1), nullptr);  // still in the store
    const std::uint8_t y1 = picture->planes[0][0];
    ASSERT_NE(picture = f.input.GetFrame(0), nullptr);
    EXPECT_EQ(picture->planes[0][0], y0);
    EXPECT_LT(y0, y1);
    EXPECT_LT(y1, y3);
    EXPECT_EQ(f.input.GetFrame(4), nullptr);  // the ring is empty
}

// A look ahead converts the frames up to the one asked for but leaves them waiting: the ring takes
// no more frames than before, and the frame taken later is the picture looked at.
TEST(FrameInput, PeekLeavesTheFramesWaiting) {
    for (bool withPool : {false, true}) {
        SCOPED_TRACE(withPool);
        ThreadPool pool(3);
        Fixture f(32, 32);
        if (withPool) {
            const char* failed = nullptr;
            ASSERT_TRUE(f.input.Allocate(f.video, f.geometry, PlainRoutines(), failed, &pool));
        }
        std::vector<std::vector<std::uint8_t>> frames;
        for (int k = 0; k < 4; ++k) frames.push_back(f.Frame(0, static_cast<std::uint8_t>(40 * k), 0));
        for (int k = 0; k < 3; ++k) ASSERT_TRUE(f.input.QueueFrame(frames[k].data(), FrameRowOrder::BottomRowFirst));
        EXPECT_EQ(f.input.PeekFrame(3), nullptr);  // not pushed yet
        const Picture* peeked = f.input.PeekFrame(2);
        ASSERT_NE(peeked, nullptr);
        const std::uint8_t y2 = peeked->planes[0][0];
        EXPECT_EQ(f.input.QueuedFrames(), 3);
        EXPECT_FALSE(f.input.QueueFrame(frames[3].data(), FrameRowOrder::BottomRowFirst));
        f.input.ConvertAhead(2);  // converted already: left as it is
        EXPECT_EQ(f.input.GetFrame(2), peeked);
        EXPECT_EQ(peeked->planes[0][0], y2);
        EXPECT_LT(f.input.GetFrame(1)->planes[0][0], y2);
        EXPECT_EQ(f.input.PeekFrame(1), f.input.GetFrame(1));  // in the store
    }
}

// Conversions begun for other threads may outlast the call that began them: the look ahead that
// begins them names the flag of the frame it asked for, and taking a frame waits for its
// conversion. Every picture is the one the conversion on the calling thread gives.
TEST(FrameInput, ConversionsBegunElsewhereAreAwaitedWhereTheFramesAreTaken) {
    ThreadPool pool(3);
    Fixture begun(32, 32), direct(32, 32);
    const char* failed = nullptr;
    ASSERT_TRUE(begun.input.Allocate(begun.video, begun.geometry, PlainRoutines(), failed, &pool));
    std::vector<std::vector<std::uint8_t>> frames;
    for (int k = 0; k < 3; ++k) frames.push_back(begun.Frame(static_cast<std::uint8_t>(70 * k), 90, 200));
    for (const auto& frame : frames) {
        ASSERT_TRUE(begun.input.QueueFrame(frame.data(), FrameRowOrder::TopRowFirst));
        ASSERT_TRUE(direct.input.QueueFrame(frame.data(), FrameRowOrder::TopRowFirst));
    }
    // Frame 0's conversion runs late, on a thread of its own.
    const int first = begun.input.StartConversion(0);
    ASSERT_EQ(first, 0);
    EXPECT_EQ(begun.input.StartConversion(0), -1);  // begun already
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        begun.input.ConvertStarted(first);
    });
    const std::atomic<bool>* ready = nullptr;
    const Picture* peeked = begun.input.PeekFrameBegun(2, ready);  // begins frames 1 and 2
    ASSERT_NE(peeked, nullptr);
    EXPECT_EQ(begun.input.StartConversion(1), -1);
    if (ready != nullptr) {
        while (!ready->load(std::memory_order_acquire)) std::this_thread::yield();
    }
    for (int k = 0; k < 3; ++k) {
        const Picture* a = begun.input.GetFrame(k);
        const Picture* b = direct.input.GetFrame(k);
        ASSERT_TRUE(a != nullptr && b != nullptr);
        for (int c = 0; c < 3; ++c) EXPECT_TRUE(a->planes[c] == b->planes[c]) << "frame " << k << " plane " << c;
    }
    EXPECT_EQ(begun.input.GetFrame(2), peeked);
    late.join();
    pool.WaitBackground();
}

// A frame handed over in its buffer gives the picture the copied frame gives; where the frame
// waits for a later conversion (with a pool) the buffer's storage is taken, not copied, and one
// of the same size is left; a full ring takes nothing.
TEST(FrameInput, HandedOverBuffersGiveTheCopiedFramesPictures) {
    for (bool withPool : {false, true}) {
        SCOPED_TRACE(withPool);
        ThreadPool pool(3);
        Fixture copied(48, 32), handed(48, 32);
        const char* failed = nullptr;
        if (withPool) {
            ASSERT_TRUE(copied.input.Allocate(copied.video, copied.geometry, PlainRoutines(), failed, &pool));
            ASSERT_TRUE(handed.input.Allocate(handed.video, handed.geometry, PlainRoutines(), failed, &pool));
        }
        for (int k = 0; k < 3; ++k) {
            const std::vector<std::uint8_t> frame =
                copied.Frame(static_cast<std::uint8_t>(30 * k), 90, static_cast<std::uint8_t>(200 - 50 * k));
            ASSERT_TRUE(copied.input.QueueFrame(frame.data(), FrameRowOrder::TopRowFirst));
            FrameBytes bytes;
            bytes.Allocate(frame.size());
            std::copy(frame.begin(), frame.end(), bytes.data());
            const std::uint8_t* storage = bytes.data();
            ASSERT_TRUE(handed.input.QueueFrame(bytes, FrameRowOrder::TopRowFirst));
            EXPECT_EQ(bytes.data() != storage, withPool);
            EXPECT_EQ(bytes.size(), frame.size());
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bytes.data()) % FrameBytes::kAlignment, 0u);
        }
        FrameBytes extra;
        extra.Allocate(static_cast<std::size_t>(48) * 32 * 4);
        const std::uint8_t* storage = extra.data();
        EXPECT_FALSE(handed.input.QueueFrame(extra, FrameRowOrder::TopRowFirst));
        EXPECT_EQ(extra.data(), storage);
        for (int k = 0; k < 3; ++k) {
            const Picture* a = copied.input.GetFrame(k);
            const Picture* b = handed.input.GetFrame(k);
            ASSERT_TRUE(a != nullptr && b != nullptr);
            for (int c = 0; c < 3; ++c) EXPECT_TRUE(a->planes[c] == b->planes[c]) << "frame " << k << " plane " << c;
        }
    }
}

// The coding steps keep the input's pictures: frame a's stays as it was while frames are pushed
// and taken up to a + N + 1 (N = 3 here), and leaves the store when a + N + 1 is taken.
TEST(FrameInput, PicturesStayUntilTheyLeaveTheStore) {
    Fixture f(32, 32);
    std::vector<const Picture*> pictures;
    std::vector<std::vector<std::uint8_t>> lumas;
    for (int k = 0; k < 12; ++k) {
        const std::vector<std::uint8_t> frame = f.Frame(static_cast<std::uint8_t>(20 * k), 0, 0);
        ASSERT_TRUE(f.input.QueueFrame(frame.data(), FrameRowOrder::TopRowFirst));
        if (k < 2) continue;  // two frames wait in the ring from here on
        const int a = k - 2;
        ASSERT_NE(f.input.GetFrame(a), nullptr);
        pictures.push_back(f.input.GetFrame(a));
        lumas.push_back(pictures.back()->planes[0]);
        for (int held = std::max(0, a - 4); held <= a; ++held) {
            if (held < a - 3) {
                EXPECT_EQ(f.input.GetFrame(held), nullptr) << held;
                continue;
            }
            EXPECT_EQ(f.input.GetFrame(held), pictures[static_cast<std::size_t>(held)]) << held;
            EXPECT_EQ(pictures[static_cast<std::size_t>(held)]->planes[0], lumas[static_cast<std::size_t>(held)])
                << held << " after " << a;
        }
    }
    for (std::size_t k = 1; k < lumas.size(); ++k) EXPECT_NE(lumas[k], lumas[k - 1]);
}

TEST(FrameInput, ConversionValuesAndGrey) {
    struct Case {
        std::uint8_t b, g, r;
        int y, cb, cr;
    };
    const Case cases[] = {{255, 255, 255, 234, 128, 128}, {0, 0, 0, 16, 128, 128}, {0, 0, 255, 81, 90, 240}};
    for (const Case& c : cases) {
        Fixture f(32, 32);  // matrix_coefficients 5 shares the coefficients of 2
        const std::vector<std::uint8_t> frame = f.Frame(c.b, c.g, c.r);
        ASSERT_TRUE(f.input.QueueFrame(frame.data(), FrameRowOrder::TopRowFirst));
        const Picture* picture = f.input.GetFrame(0);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->planes[0][100], c.y);
        EXPECT_EQ(picture->planes[1][50], c.cb);
        EXPECT_EQ(picture->planes[2][50], c.cr);
    }
    Fixture grey(32, 32, 1);
    const std::vector<std::uint8_t> red = grey.Frame(0, 0, 255);
    ASSERT_TRUE(grey.input.QueueFrame(red.data(), FrameRowOrder::TopRowFirst));
    const Picture* picture = grey.input.GetFrame(0);
    ASSERT_NE(picture, nullptr);
    for (int c = 1; c < 3; ++c)
        for (std::uint8_t v : picture->planes[c]) ASSERT_EQ(v, 128);
}

TEST(FrameInput, RowOrderAndExtensionToTheCodedArea) {
    // 18 x 17 pixels: coded 32 x 32. Picture row r has green 10 * r, column c has blue 10 * c.
    Fixture f(18, 17);
    std::vector<std::uint8_t> topFirst(18 * 17 * 4, 0);
    for (int r = 0; r < 17; ++r)
        for (int c = 0; c < 18; ++c) {
            topFirst[static_cast<std::size_t>((r * 18 + c) * 4)] = static_cast<std::uint8_t>(10 * c);
            topFirst[static_cast<std::size_t>((r * 18 + c) * 4 + 1)] = static_cast<std::uint8_t>(10 * r);
        }
    std::vector<std::uint8_t> bottomFirst(topFirst.size());
    for (int r = 0; r < 17; ++r)
        std::copy_n(topFirst.begin() + (16 - r) * 18 * 4, 18 * 4, bottomFirst.begin() + r * 18 * 4);
    ASSERT_TRUE(f.input.QueueFrame(topFirst.data(), FrameRowOrder::TopRowFirst));
    ASSERT_TRUE(f.input.QueueFrame(bottomFirst.data(), FrameRowOrder::BottomRowFirst));
    ASSERT_NE(f.input.GetFrame(1), nullptr);
    const Picture& a = *f.input.GetFrame(0);
    const Picture& b = *f.input.GetFrame(1);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(a.planes[c], b.planes[c]);
    const auto luma = [&](int r, int c) { return a.planes[0][static_cast<std::size_t>(r * 32 + c)]; };
    EXPECT_LT(luma(0, 5), luma(16, 5));  // picture row 0 is the darkest
    for (int r = 17; r < 32; ++r) EXPECT_EQ(luma(r, 5), luma(16, 5));
    for (int c = 18; c < 32; ++c) EXPECT_EQ(luma(3, c), luma(3, 17));
}

}  // namespace
}  // namespace vantorm
