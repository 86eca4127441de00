#include "mpegvideo/max_bit_rate_embedding.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <system_error>

namespace vantorm {
namespace {

// Offsets are kept as 8-byte little-endian numbers, so that streams beyond 4 GiB are patched at
// the right places.
constexpr std::size_t kOffsetBytes = 8;

}  // namespace

bool MaxBitRateOffsets::Create(Reporter& reporter) {
    Close();
    std::error_code error;
    const std::filesystem::path directory = std::filesystem::temp_directory_path(error);
    std::string name = ((error ? std::filesystem::path(".") : directory) / "tmp_sXXXXXX").string();
    const int descriptor = mkstemp(name.data());
    if (descriptor >= 0) {
        file_ = fdopen(descriptor, "w+b");
        if (file_ == nullptr) {
            close(descriptor);
            std::filesystem::remove(name, error);
        }
    }
    if (file_ == nullptr) {
        reporter.ReportError("Could not create temporary max bitrate output file.");
        return false;
    }
    path_ = name;
    anyOffset_ = false;
    return true;
}

bool MaxBitRateOffsets::Append(std::uint64_t byteOffset) {
    if (file_ == nullptr) return false;
    if (anyOffset_ && byteOffset == lastOffset_) return true;
    std::array<std::uint8_t, kOffsetBytes> bytes{};
    for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<std::uint8_t>(byteOffset >> (8 * k));
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) return false;
    lastOffset_ = byteOffset;
    anyOffset_ = true;
    return true;
}

bool MaxBitRateOffsets::Embed(const std::filesystem::path& stream, std::uint32_t bitRateValue, int vbvBufferSize,
                              Reporter& reporter) {
    if (file_ == nullptr || std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_END) != 0) {
        reporter.ReportError("Unable to open temporary max bitrate file.");
        return false;
    }
    const long size = std::ftell(file_);
    if (size < 0 || std::fseek(file_, 0, SEEK_SET) != 0) {
        reporter.ReportError("Unable to get size of temporary max bitrate file.");
        return false;
    }
    const long count = size / static_cast<long>(kOffsetBytes);
    if (count == 0) return true;
    std::FILE* video = std::fopen(stream.c_str(), "r+b");
    if (video == nullptr) {
        reporter.ReportError("Unable to open video stream.");
        return false;
    }
    const std::uint32_t a = bitRateValue;
    const std::array<std::uint8_t, 3> patch{
        static_cast<std::uint8_t>(a >> 10), static_cast<std::uint8_t>(a >> 2),
        static_cast<std::uint8_t>((a << 6) | 0x20u | ((static_cast<std::uint32_t>(vbvBufferSize) >> 5) & 0x1Fu))};
    bool ok = true;
    for (long i = 0; i < count && ok; ++i) {
        std::array<std::uint8_t, kOffsetBytes> bytes{};
        if (std::fread(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
            reporter.ReportError("Unable to read from temporary max bitrate file.");
            ok = false;
            break;
        }
        std::uint64_t offset = 0;
        for (std::size_t k = 0; k < bytes.size(); ++k) offset |= static_cast<std::uint64_t>(bytes[k]) << (8 * k);
        if (std::fseek(video, static_cast<long>(offset), SEEK_SET) != 0) {
            reporter.ReportError("Unable to seek in video stream, offset = " + std::to_string(offset) + ".");
            ok = false;
        } else if (std::fwrite(patch.data(), 1, patch.size(), video) != patch.size()) {
            reporter.ReportError("Unable to write to video stream");
            ok = false;
        }
    }
    if (std::fclose(video) != 0 && ok) {
        reporter.ReportError("Unable to write to video stream");
        ok = false;
    }
    return ok;
}

void MaxBitRateOffsets::Close() {
    if (file_ == nullptr) return;
    std::fclose(file_);
    file_ = nullptr;
    std::error_code error;
    std::filesystem::remove(path_, error);
    path_.clear();
}

std::uint32_t MeasuredBitRateValue(double windowBits) {
    return static_cast<std::uint32_t>(std::max(1.0, std::ceil(windowBits / 400.0)));
}

}  // namespace vantorm
