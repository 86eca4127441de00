#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "mpegaudio/reporter.h"

namespace vantorm {

// Buffered bit reader over a file, most significant bit first, with a whole-byte fast path and a
// search for byte-aligned sync patterns. The bit that empties the file is still delivered; the
// request after it fails.
class BitstreamReader {
public:
    static constexpr int kBufferSize = 0x40000;

    explicit BitstreamReader(Reporter& reporter);
    ~BitstreamReader();
    BitstreamReader(const BitstreamReader&) = delete;
    BitstreamReader& operator=(const BitstreamReader&) = delete;

    // A failed or empty first read leaves the reader open with end of stream set.
    bool OpenForReading(const std::filesystem::path& path);
    bool Get1Bit(std::uint32_t& bit);
    bool GetBits(int n, std::uint32_t& value);
    bool SeekSync(std::uint32_t sync, int n);
    // Passes over count bytes as that many 8-bit reads would; false when the stream ends first.
    bool SkipBytes(std::uint64_t count);
    void CloseReader();

    bool IsOpen() const { return file_ != nullptr; }
    bool EndOfStream() const { return endOfStream_; }
    double TotalBits() const { return totalBits_; }
    bool ByteAligned() const { return bitsLeft_ == 8; }

private:
    void AdvanceByte();
    bool SeekBytePattern(std::uint32_t sync, int length);

    Reporter& reporter_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::FILE* file_ = nullptr;
    std::int32_t byteIndex_ = 0;
    std::int32_t bitsLeft_ = 8;
    std::int32_t validBytes_ = 0;
    double totalBits_ = 0;
    bool endOfStream_ = false;
};

}  // namespace vantorm
