#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>

#include "mpegaudio/reporter.h"

namespace vantorm {

// Buffered bit writer for elementary stream files, most significant bit first. The file is
// written only in whole 256 KiB blocks (and the rest at close), so that a saved position can be
// rewound to with the help of an undo copy of the buffer.
class BitstreamWriter {
public:
    static constexpr int kBufferSize = 0x40000;

    // The counters and flags of the writer; a snapshot is a copy of them taken by SavePosition.
    struct State {
        std::uint8_t currentByte = 0;
        std::int32_t byteIndex = 0;
        std::int32_t bitsLeft = 8;
        std::int64_t savedPosition = 0;
        double totalBits = 0;
        bool writeError = false;
    };

    explicit BitstreamWriter(Reporter& reporter);
    ~BitstreamWriter();
    BitstreamWriter(const BitstreamWriter&) = delete;
    BitstreamWriter& operator=(const BitstreamWriter&) = delete;

    bool OpenForWriting(const std::filesystem::path& path);
    // Appends the n low-order bits of value (n <= 32), highest first; n <= 0 appends nothing.
    void PutBits(std::uint32_t value, int n) {
        assert(n <= 32);
        if (n <= 0) return;
        // The bits of the current byte and the new ones together (at most 7 + 32), of which the
        // whole bytes leave at once and the rest becomes the current byte.
        const int pending = 8 - state_.bitsLeft;
        const int total = pending + n;
        const std::uint64_t bits = (static_cast<std::uint64_t>(state_.currentByte) << n) |
                                   (value & (0xFFFFFFFFu >> (32 - n)));
        const int rest = total & 7;
        state_.totalBits += n;
        if (total >= 8) {
            // Near the end of the buffer (where it may have to be written out) and after a failed
            // write, byte by byte; otherwise the whole bytes cannot fill the buffer.
            if (state_.writeError || state_.byteIndex > kBufferSize - 8) {
                StoreBytesOneByOne(bits, total);
            } else {
                // One unaligned 8-byte store of the whole bytes, first byte lowest in memory; the
                // bytes beyond them lie past the byte index, where later output overwrites them.
                StoreBigEndian(buffer_.get() + state_.byteIndex, bits << (64 - total));
                state_.byteIndex += total >> 3;
            }
        }
        // As when the bits enter one by one from the right: the low eight bits of all bits so far.
        state_.currentByte = static_cast<std::uint8_t>(bits);
        state_.bitsLeft = 8 - rest;
    }
    void Put1Bit(std::uint32_t bit) { PutBits(bit & 1u, 1); }
    // Appends count whole bytes, each as PutBits(byte, 8) would; at a byte boundary they are
    // copied in blocks.
    void PutBytes(const std::uint8_t* bytes, std::size_t count);
    // Writes the completed bytes, closes the file and frees the buffer. After a rewind the file is
    // cut at the final write position, so no bytes of an earlier, longer attempt stay behind.
    void CloseWriter();

    // One-level rewind: the undo buffer (kBufferSize bytes, owned by the caller) keeps the buffer.
    void SavePosition(State& snapshot, std::span<std::uint8_t> undoBuffer);
    void RestorePosition(const State& snapshot, std::span<const std::uint8_t> undoBuffer);

    bool IsOpen() const { return file_ != nullptr; }
    double TotalBits() const { return state_.totalBits; }
    bool WriteError() const { return state_.writeError; }
    int BitsLeft() const { return state_.bitsLeft; }
    int ByteIndex() const { return state_.byteIndex; }
    const State& CurrentState() const { return state_; }

private:
    static void StoreBigEndian(std::uint8_t* destination, std::uint64_t word) {
        word = __builtin_bswap64(word);
        std::memcpy(destination, &word, sizeof word);
    }
    // The whole bytes of the total low-order bits of bits, one at a time through StoreByte.
    void StoreBytesOneByOne(std::uint64_t bits, int total);
    // Stores a completed byte unless a write has failed, writing the buffer out when it is full.
    void StoreByte(std::uint8_t byte);

    Reporter& reporter_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::FILE* file_ = nullptr;
    std::filesystem::path path_;
    State state_;
};

}  // namespace vantorm
