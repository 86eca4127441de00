#pragma once

#include <cstdint>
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
    void PutBits(std::uint32_t value, int n);
    void Put1Bit(std::uint32_t bit) { PutBits(bit & 1u, 1); }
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
    void StoreCurrentByte();

    Reporter& reporter_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::FILE* file_ = nullptr;
    std::filesystem::path path_;
    State state_;
};

}  // namespace vantorm
