#include "mpegjob/audio_pipeline.h"

#include <system_error>

namespace vantorm {

AudioPipeline::AudioPipeline(AudioEncoder& encoder) : encoder_(encoder) {}

AudioPipeline::~AudioPipeline() { Drain(); }

bool AudioPipeline::Start() {
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

bool AudioPipeline::Push(const std::uint8_t* block, std::size_t size) {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [this] { return blocks_.size() < kQueuedBlocks || failed_; });
    if (failed_) return false;
    if (spare_.empty()) {
        blocks_.emplace_back(block, block + size);
    } else {
        blocks_.push_back(std::move(spare_.back()));
        spare_.pop_back();
        blocks_.back().assign(block, block + size);
    }
    changed_.notify_all();
    return true;
}

bool AudioPipeline::Drain() {
    if (!thread_.joinable()) return !failed_;
    {
        std::lock_guard guard(lock_);
        ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
    return !failed_;
}

void AudioPipeline::Run() {
    std::unique_lock guard(lock_);
    for (;;) {
        changed_.wait(guard, [this] { return !blocks_.empty() || ending_; });
        if (blocks_.empty()) return;
        std::vector<std::uint8_t> block = std::move(blocks_.front());
        blocks_.pop_front();
        changed_.notify_all();
        guard.unlock();
        bool ok = true;
        while (!encoder_.PushBlock(block.data(), block.size())) {
            if (encoder_.EncodeFrame() == 0) {
                ok = false;
                break;
            }
        }
        guard.lock();
        if (spare_.size() < kQueuedBlocks) spare_.push_back(std::move(block));
        if (!ok) {
            failed_ = true;
            blocks_.clear();
            changed_.notify_all();
        }
    }
}

}  // namespace vantorm
