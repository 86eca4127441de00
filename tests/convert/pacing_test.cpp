#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "convert/pacing.h"

namespace vantorm {
namespace {

// Pictures numbered 0..count-1 at a fixed source period; the frame buffer holds the number.
class CountingPictures : public PictureFeed {
public:
    CountingPictures(int count, std::int64_t period) : count_(count), period_(period) {}
    bool ReadFrame(std::int64_t& end, std::int64_t& duration) override {
        if (next_ + 1 >= count_) return false;
        ++next_;
        end = (next_ + 1) * period_;
        duration = period_;
        return true;
    }
    void PaintPreview() override { ++painted; }
    void CopyFrame(std::uint8_t* frame) override { *reinterpret_cast<int*>(frame) = static_cast<int>(next_); }
    int painted = 0;

private:
    int count_;
    std::int64_t period_;
    std::int64_t next_ = 0;  // the decoded picture
};

// Blocks of a fixed duration until the total is reached; every `drainEvery`-th block says more waits.
class TimedAudio : public AudioFeed {
public:
    TimedAudio(std::int64_t total, std::int64_t block, int drainEvery = 0)
        : total_(total), block_(block), drainEvery_(drainEvery) {}
    int Fetch(std::uint8_t*, std::size_t, bool drain, std::size_t& length, std::int64_t& duration) override {
        if (drain) {
            ++drainFetches;
            length = 100;
            duration = 0;
            return AudioFeed::kBlock;
        }
        if (delivered >= total_) return AudioFeed::kNothing;
        delivered += block_;
        length = 1000;
        duration = block_;
        ++blocks;
        return drainEvery_ != 0 && blocks % drainEvery_ == 0 ? AudioFeed::kMoreWaiting : AudioFeed::kBlock;
    }
    std::int64_t delivered = 0;
    int blocks = 0;
    int drainFetches = 0;

private:
    std::int64_t total_, block_;
    int drainEvery_;
};

class RecordingSink : public PacingSink {
public:
    bool HandFrame(const std::uint8_t* frame) override {
        handed.push_back(*reinterpret_cast<const int*>(frame));
        return handed.size() != failAtFrame;
    }
    bool EndVideo() override { return ++videoEnds, true; }
    bool HandAudio(const std::uint8_t*, std::size_t length) override { return audioBytes += length, true; }
    bool EndAudio() override { return ++audioEnds, true; }
    std::vector<int> handed;
    std::size_t failAtFrame = 0;
    int videoEnds = 0, audioEnds = 0;
    std::size_t audioBytes = 0;
};

struct PaceResult {
    PacingEnd end;
    RecordingSink sink;
    std::vector<int> progress;
};

PaceResult Pace(int frames, std::int64_t sourcePeriod, std::int64_t outputPeriod, TimedAudio* audio = nullptr,
         std::uint32_t stop = 0, std::size_t failAtFrame = 0) {
    CountingPictures pictures(frames, sourcePeriod);
    PaceResult run;
    run.sink.failAtFrame = failAtFrame;
    PacingLoop loop;
    loop.period = outputPeriod;
    loop.total = frames;
    loop.audioCapacity = 18432;
    std::vector<std::uint8_t> frame(64), block(18432);
    loop.Start(pictures, frame.data());
    if (audio != nullptr) {
        std::size_t length = 0;
        std::int64_t duration = 0;
        const int result = audio->Fetch(block.data(), block.size(), false, length, duration);
        loop.audioRunning = result != AudioFeed::kNothing;
        loop.audioTime = duration;
        loop.drain = result == AudioFeed::kMoreWaiting;
    }
    std::atomic<std::uint32_t> stopCurrent{stop};
    run.end = loop.Run(pictures, audio, run.sink, frame.data(), block.data(), stopCurrent,
                       [&](int percent) { run.progress.push_back(percent); });
    return run;
}

constexpr std::int64_t kPal = 400'000;
constexpr std::int64_t kNtsc = 333'666;  // 10,000,000 x 1001 / 30000, truncated

std::map<int, int> TimesHanded(const std::vector<int>& handed) {
    std::map<int, int> times;
    for (int picture : handed) ++times[picture];
    return times;
}

TEST(Pacing, SameRateHandsEveryPictureOnceInOrderIncludingTheLast) {
    const PaceResult run = Pace(50, kPal, kPal);
    EXPECT_EQ(run.end, PacingEnd::Normal);
    ASSERT_EQ(run.sink.handed.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(run.sink.handed[i], i);
    EXPECT_EQ(run.sink.videoEnds, 1);
    EXPECT_EQ(run.progress.back(), 100);
    EXPECT_TRUE(std::is_sorted(run.progress.begin(), run.progress.end()));
}

TEST(Pacing, ASinglePictureInputStillHandsItsPicture) {
    const PaceResult run = Pace(1, kPal, kPal);
    EXPECT_EQ(run.sink.handed, (std::vector<int>{0}));
    EXPECT_EQ(run.sink.videoEnds, 1);
}

TEST(Pacing, PalToNtscRepeatsAboutOnePictureInFive) {
    const PaceResult run = Pace(100, kPal, kNtsc);
    const auto times = TimesHanded(run.sink.handed);
    int repeated = 0;
    for (const auto& [picture, count] : times) {
        EXPECT_GE(count, 1);
        EXPECT_LE(count, 2);
        repeated += count == 2;
    }
    EXPECT_EQ(times.size(), 100u) << "no picture is dropped";
    EXPECT_NEAR(repeated, 20, 1);
    EXPECT_TRUE(std::is_sorted(run.sink.handed.begin(), run.sink.handed.end()));
}

TEST(Pacing, NtscToPalDropsAboutOnePictureInSix) {
    const PaceResult run = Pace(120, kNtsc + 1, kPal);
    const auto times = TimesHanded(run.sink.handed);
    for (const auto& [picture, count] : times) EXPECT_EQ(count, 1) << picture;
    EXPECT_NEAR(120 - static_cast<int>(times.size()), 20, 1);
    EXPECT_EQ(run.sink.handed.back(), 119) << "the last picture is handed over";
}

TEST(Pacing, AudioLongerThanTheVideoIsFetchedToItsEnd) {
    TimedAudio audio(40'000'000, 1'044'897);  // 4 s of audio in 1152-sample blocks at 11025 Hz
    const PaceResult run = Pace(50, kPal, kPal, &audio);  // 2 s of video
    EXPECT_EQ(run.end, PacingEnd::Normal);
    EXPECT_GE(audio.delivered, 40'000'000);
    EXPECT_EQ(run.sink.audioEnds, 1);
    EXPECT_EQ(run.sink.handed.size(), 50u);
    EXPECT_EQ(run.sink.audioBytes, static_cast<std::size_t>(audio.blocks - 1) * 1000)
        << "every block after the first goes to the sink";
}

TEST(Pacing, AMoreWaitingResultIsFollowedByADrainFetch) {
    TimedAudio audio(8'000'000, 1'000'000, 2);
    const PaceResult run = Pace(25, kPal, kPal, &audio);
    EXPECT_EQ(audio.drainFetches, audio.blocks / 2);
    EXPECT_EQ(run.sink.audioEnds, 1);
}

TEST(Pacing, AStopOrAFailingSinkEndsTheLoop) {
    EXPECT_EQ(Pace(50, kPal, kPal, nullptr, 1).end, PacingEnd::Stopped);
    const PaceResult failed = Pace(50, kPal, kPal, nullptr, 0, 10);
    EXPECT_EQ(failed.end, PacingEnd::VideoFailed);
    EXPECT_EQ(failed.sink.handed.size(), 10u);
}

}  // namespace
}  // namespace vantorm
