#include "mpegaudio/bitstream_reader.h"

#include <new>

namespace vantorm {

BitstreamReader::BitstreamReader(Reporter& reporter) : reporter_(reporter) {}

BitstreamReader::~BitstreamReader() { CloseReader(); }

bool BitstreamReader::OpenForReading(const std::filesystem::path& path) {
    CloseReader();
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr) {
        reporter_.ReportError(FormatMessage("Unable to open file %s for reading.", path.string()));
        return false;
    }
    std::setvbuf(file_, nullptr, _IONBF, 0);
    buffer_.reset(new (std::nothrow) std::uint8_t[kBufferSize]);
    if (!buffer_) {
        std::fclose(file_);
        file_ = nullptr;
        reporter_.ReportError(FormatMessage("Unable to allocate memory for bitstream file %s.", path.string()));
        return false;
    }
    totalBits_ = 0;
    byteIndex_ = 0;
    bitsLeft_ = 8;
    validBytes_ = 0;
    endOfStream_ = false;
    const std::size_t got = std::fread(buffer_.get(), 1, kBufferSize, file_);
    if (got == 0) {
        endOfStream_ = true;
        reporter_.ReportError(FormatMessage("Unable to read from file %s.", path.string()));
        return false;
    }
    validBytes_ = static_cast<std::int32_t>(got);
    return true;
}

// Moves to the next byte; at the end of the buffer reads the next block, or marks the end of the
// stream when the block just used was the file's last (short) one.
void BitstreamReader::AdvanceByte() {
    bitsLeft_ = 8;
    ++byteIndex_;
    if (byteIndex_ == validBytes_) {
        if (validBytes_ == kBufferSize) {
            const std::size_t got = std::fread(buffer_.get(), 1, kBufferSize, file_);
            if (got == 0)
                endOfStream_ = true;
            else
                validBytes_ = static_cast<std::int32_t>(got);
        } else {
            endOfStream_ = true;
        }
        byteIndex_ = 0;
    }
}

bool BitstreamReader::Get1Bit(std::uint32_t& bit) {
    if (endOfStream_) return false;
    totalBits_ += 1;
    bit = (buffer_[byteIndex_] >> (bitsLeft_ - 1)) & 1u;
    if (--bitsLeft_ == 0) AdvanceByte();
    return true;
}

bool BitstreamReader::GetBits(int n, std::uint32_t& value) {
    if (n <= 0) {
        value = 0;
        return true;
    }
    std::uint32_t result = 0;
    if (bitsLeft_ == 8 && n % 8 == 0) {
        for (int i = 0; i < n / 8; ++i) {
            if (endOfStream_) return false;
            result = (result << 8) | buffer_[byteIndex_];
            totalBits_ += 8;
            AdvanceByte();
        }
        value = result;
        return true;
    }
    // Takes the bits of the current byte a run at a time; equal to taking them one by one.
    while (n > 0) {
        if (endOfStream_) return false;
        const int take = n < bitsLeft_ ? n : bitsLeft_;
        const std::uint32_t bits = (buffer_[byteIndex_] >> (bitsLeft_ - take)) & ((1u << take) - 1u);
        result = (take == 32 ? 0u : result << take) | bits;
        totalBits_ += take;
        bitsLeft_ -= take;
        n -= take;
        if (bitsLeft_ == 0) AdvanceByte();
    }
    value = result;
    return true;
}

bool BitstreamReader::SeekSync(std::uint32_t sync, int n) {
    const std::uint32_t mask = n >= 32 ? 0xFFFFFFFFu : ((1u << n) - 1u);
    std::uint32_t bit = 0;
    while (bitsLeft_ != 8)
        if (!Get1Bit(bit)) return false;
    std::uint32_t v = 0;
    if (!GetBits(n, v)) return false;
    while ((v & mask) != sync) {
        std::uint32_t next = 0;
        if (!GetBits(8, next)) return false;
        v = (v << 8) | next;
    }
    return true;
}

void BitstreamReader::CloseReader() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    buffer_.reset();
    endOfStream_ = true;  // a closed reader delivers nothing
}

}  // namespace vantorm
