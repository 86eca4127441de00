#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace vantorm {

// The encoder's input: three slots of pushed PCM blocks and the work buffer that the frames read
// from. Every slot holds the largest block the encode job pushes, so no block can overrun one.
class PcmInputQueue {
public:
    // The largest block the conversion loops push (interleaved 16-bit PCM).
    static constexpr std::size_t kMaxBlockBytes = 18432;
    // Blocks that may wait besides the one being read.
    static constexpr int kMaxQueued = 2;

    enum class PushResult { kQueued, kFull, kTooLong };

    // Allocates the buffers and takes the first block into the work buffer. False when a buffer
    // cannot be had or the block is empty or too long.
    bool Start(const std::uint8_t* firstBlock, std::size_t length);
    PushResult Push(const std::uint8_t* block, std::size_t length);
    // No block follows: the reads end once the queued blocks are used up.
    void EndOfInput() { inputEnded_ = true; }

    // Reads n 16-bit values into out. When the input runs out inside them the rest is zero; the
    // result is n, or 0 when not one whole value was left.
    int ReadValues(std::int16_t* out, int n);

    // Sample frames (4 bytes each) taken so far.
    std::uint32_t SampleCounter() const { return sampleCounter_; }

    void Release();

private:
    bool Take();
    std::size_t CopyFromWork(std::uint8_t* out, std::size_t wanted);

    std::array<std::unique_ptr<std::uint8_t[]>, 3> slots_;
    std::array<std::size_t, 3> slotLength_{};
    std::unique_ptr<std::uint8_t[]> work_;
    std::size_t capacity_ = 0;
    std::size_t workLength_ = 0;
    std::size_t workPosition_ = 0;
    int writeIndex_ = 0;
    int readIndex_ = 0;
    int queued_ = 0;
    bool inputEnded_ = false;
    std::uint32_t sampleCounter_ = 0;
};

}  // namespace vantorm
