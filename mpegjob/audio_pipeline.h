#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "mpegaudio/audio_encoder.h"

namespace vantorm {

// Runs a started Layer II encoder on a thread of its own, so that sound is coded while the video
// encoder works. Blocks are coded in the order they are pushed, exactly as if the caller had coded
// them itself; a bounded queue keeps the caller at most a few blocks ahead.
class AudioPipeline {
public:
    static constexpr std::size_t kQueuedBlocks = 8;

    explicit AudioPipeline(AudioEncoder& encoder);
    ~AudioPipeline();
    AudioPipeline(const AudioPipeline&) = delete;
    AudioPipeline& operator=(const AudioPipeline&) = delete;

    bool Start();
    // Queues a copy of the block; false once coding a block has failed.
    bool Push(const std::uint8_t* block, std::size_t size);
    // Codes every queued block, then ends the thread; false when coding a block failed. The
    // encoder then belongs to the caller again.
    bool Drain();

private:
    void Run();

    AudioEncoder& encoder_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::vector<std::uint8_t>> blocks_;
    std::vector<std::vector<std::uint8_t>> spare_;  // coded blocks' storage, for the next pushes
    bool ending_ = false;
    bool failed_ = false;
    std::thread thread_;
};

}  // namespace vantorm
