#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "mpegaudio/reporter.h"

namespace vantorm {

// The offsets file of a variable-bit-rate MPEG-2 stream without a configured maximum: the byte
// offset of every sequence header's bit_rate_value field, as 8-byte little-endian numbers, so
// that the measured maximum can be written into each header once the stream is finished. The
// file has a unique name in the temporary directory and is removed when closed.
class MaxBitRateOffsets {
public:
    MaxBitRateOffsets() = default;
    ~MaxBitRateOffsets() { Close(); }
    MaxBitRateOffsets(const MaxBitRateOffsets&) = delete;
    MaxBitRateOffsets& operator=(const MaxBitRateOffsets&) = delete;

    // Creates the file; false (with its message) when it cannot be created.
    bool Create(Reporter& reporter);
    bool IsOpen() const { return file_ != nullptr; }
    const std::filesystem::path& Path() const { return path_; }
    // Records one offset. A header rewritten at the offset just recorded (a group coded again)
    // is not recorded twice. False when the write failed.
    bool Append(std::uint64_t byteOffset);
    // Writes the rate into every recorded header of the finished stream; false (with its message)
    // on any failure, leaving the stream patched as far as it got.
    bool Embed(const std::filesystem::path& stream, std::uint32_t bitRateValue, int vbvBufferSize,
               Reporter& reporter);
    // Closes and removes the file; safe to call twice.
    void Close();

private:
    std::FILE* file_ = nullptr;
    std::filesystem::path path_;
    std::uint64_t lastOffset_ = 0;
    bool anyOffset_ = false;
};

// bit_rate_value for a measured peak of windowBits bits in one second: ceil(bits / 400), at least 1
// (the value 0 is forbidden in a sequence header).
std::uint32_t MeasuredBitRateValue(double windowBits);

}  // namespace vantorm
