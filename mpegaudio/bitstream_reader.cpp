#include "mpegaudio/bitstream_reader.h"

#include <algorithm>
#include <cstring>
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
    if (n >= 8 && n <= 32 && n % 8 == 0 && (sync & ~mask) == 0) return SeekBytePattern(sync, n / 8);
    std::uint32_t v = 0;
    if (!GetBits(n, v)) return false;
    while ((v & mask) != sync) {
        std::uint32_t next = 0;
        if (!GetBits(8, next)) return false;
        v = (v << 8) | next;
    }
    return true;
}

// The byte path of SeekSync: the same first match, found with memchr over the buffer. Starts that
// fit in the buffer are compared in place; the last length - 1 bytes of a buffer are taken one
// by one across the refill, until every start before the new buffer has been compared.
bool BitstreamReader::SeekBytePattern(std::uint32_t sync, int length) {
    std::uint8_t pattern[4];
    for (int i = 0; i < length; ++i) pattern[i] = static_cast<std::uint8_t>(sync >> (8 * (length - 1 - i)));
    const std::uint32_t mask = length == 4 ? 0xFFFFFFFFu : ((1u << (8 * length)) - 1u);
    int taken = 0;  // bytes this search has taken from the current buffer
    for (;;) {
        if (endOfStream_) return false;
        const std::uint8_t* base = buffer_.get();
        // A start among the bytes already taken still counts when its end is not yet taken.
        const std::uint8_t* start = base + byteIndex_ - std::min(taken, length - 1);
        const std::uint8_t* lastStart = base + validBytes_ - length;
        while (start <= lastStart) {
            const void* hit = std::memchr(start, pattern[0], static_cast<std::size_t>(lastStart - start) + 1);
            if (hit == nullptr) break;
            start = static_cast<const std::uint8_t*>(hit);
            if (std::memcmp(start, pattern, static_cast<std::size_t>(length)) == 0) {
                const int end = static_cast<int>(start - base) + length;
                totalBits_ += 8.0 * (end - byteIndex_);
                byteIndex_ = end - 1;
                AdvanceByte();
                return true;
            }
            ++start;
        }
        const int tail = validBytes_ - (length - 1);
        if (tail == validBytes_) {  // one-byte pattern: the whole buffer has been compared
            totalBits_ += 8.0 * (validBytes_ - byteIndex_);
            byteIndex_ = validBytes_ - 1;
            AdvanceByte();
            taken = 0;
            continue;
        }
        if (tail > byteIndex_) {
            totalBits_ += 8.0 * (tail - byteIndex_);
            taken += tail - byteIndex_;
            byteIndex_ = tail;
        }
        int held = std::min(taken, length - 1);
        std::uint32_t window = 0;
        for (int i = byteIndex_ - held; i < byteIndex_; ++i) window = (window << 8) | base[i];
        int fresh = -1;  // bytes taken from the next buffer; -1 until it is read
        while (fresh < length - 1) {
            if (endOfStream_) return false;
            window = (window << 8) | buffer_[byteIndex_];
            ++held;
            totalBits_ += 8;
            AdvanceByte();
            if (fresh >= 0)
                ++fresh;
            else if (byteIndex_ == 0)
                fresh = 0;
            if (held >= length && (window & mask) == sync) return true;
        }
        taken = fresh;
    }
}

bool BitstreamReader::SkipBytes(std::uint64_t count) {
    std::uint32_t value = 0;
    if (bitsLeft_ != 8) {
        for (; count > 0; --count)
            if (!GetBits(8, value)) return false;
        return true;
    }
    // Whole bytes: move through the buffer a stretch at a time, refilling as reading would.
    while (count > 0) {
        if (endOfStream_) return false;
        const std::uint64_t step = std::min<std::uint64_t>(count, static_cast<std::uint64_t>(validBytes_ - byteIndex_));
        totalBits_ += 8.0 * static_cast<double>(step);
        byteIndex_ += static_cast<std::int32_t>(step) - 1;
        AdvanceByte();
        count -= step;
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
