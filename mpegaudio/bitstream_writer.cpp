#include "mpegaudio/bitstream_writer.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>
#include <system_error>

namespace vantorm {

// ftell and fseek carry offsets as long, so a 32-bit long would limit files to 2 GiB.
static_assert(sizeof(long) >= 8, "file offsets need 64-bit long");

BitstreamWriter::BitstreamWriter(Reporter& reporter) : reporter_(reporter) {}

BitstreamWriter::~BitstreamWriter() { CloseWriter(); }

bool BitstreamWriter::OpenForWriting(const std::filesystem::path& path) {
    CloseWriter();
    // An existing regular file is written over in place and cut to the stream's length when it
    // is closed: the system keeps its blocks rather than freeing them at the open and allocating
    // them again. Anything else is opened as a new file.
    std::error_code regular;
    file_ = std::filesystem::is_regular_file(path, regular) ? std::fopen(path.c_str(), "r+b") : nullptr;
    if (file_ == nullptr) file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
        reporter_.ReportError(FormatMessage("Unable to open file %s for writing.", path.string()));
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
    path_ = path;
    state_ = State{};
    return true;
}

void BitstreamWriter::StoreByte(std::uint8_t byte) {
    if (state_.writeError) return;
    buffer_[state_.byteIndex++] = byte;
    if (state_.byteIndex == kBufferSize) {
        const std::size_t written = std::fwrite(buffer_.get(), 1, kBufferSize, file_);
        if (written != static_cast<std::size_t>(kBufferSize)) state_.writeError = true;
        state_.byteIndex = 0;
    }
}

void BitstreamWriter::StoreBytesOneByOne(std::uint64_t bits, int total) {
    // With total = 19 the shifts are 11 and 3, giving two bytes; the 3 lowest bits stay behind for
    // PutBits to keep as the current byte.
    for (int end = total; end >= 8; end -= 8) StoreByte(static_cast<std::uint8_t>(bits >> (end - 8)));
}

void BitstreamWriter::PutBytes(const std::uint8_t* bytes, std::size_t count) {
    // After a failed write this path still counts the bits, though StoreByte drops the bytes.
    if (state_.bitsLeft != 8 || state_.writeError) {
        for (std::size_t i = 0; i < count; ++i) PutBits(bytes[i], 8);
        return;
    }
    if (count == 0) return;
    state_.totalBits += 8.0 * static_cast<double>(count);
    // Leaves the same current byte as PutBits would, so that snapshots and later calls see
    // identical state.
    state_.currentByte = bytes[count - 1];
    while (count > 0) {
        // Up to the end of the buffer, which is written out when full, exactly as byte by byte.
        const std::size_t room = static_cast<std::size_t>(kBufferSize - state_.byteIndex);
        const std::size_t part = std::min(room, count);
        std::memcpy(buffer_.get() + state_.byteIndex, bytes, part);
        state_.byteIndex += static_cast<std::int32_t>(part);
        bytes += part;
        count -= part;
        if (state_.byteIndex == kBufferSize) {
            const std::size_t written = std::fwrite(buffer_.get(), 1, kBufferSize, file_);
            state_.byteIndex = 0;
            if (written != static_cast<std::size_t>(kBufferSize)) {
                // As StoreByte: nothing more is stored after a failed write.
                state_.writeError = true;
                return;
            }
        }
    }
}

void BitstreamWriter::CloseWriter() {
    if (file_ != nullptr) {
        if (!state_.writeError && state_.byteIndex > 0)
            std::fwrite(buffer_.get(), 1, static_cast<std::size_t>(state_.byteIndex), file_);
        // After a failed write too: nothing of an earlier file stays beyond what was written.
        const long end = std::ftell(file_);
        std::fclose(file_);
        file_ = nullptr;
        if (end >= 0) {
            std::error_code error;
            const auto size = std::filesystem::file_size(path_, error);
            if (!error && size > static_cast<std::uintmax_t>(end))
                std::filesystem::resize_file(path_, static_cast<std::uintmax_t>(end), error);
        }
    }
    buffer_.reset();
}

void BitstreamWriter::SavePosition(State& snapshot, std::span<std::uint8_t> undoBuffer) {
    assert(undoBuffer.size() >= static_cast<std::size_t>(kBufferSize));
    std::memcpy(undoBuffer.data(), buffer_.get(), kBufferSize);
    // The offset covers only blocks already written; buffered bytes are covered by the undo copy
    // and byteIndex.
    const long offset = std::ftell(file_);
    if (offset < 0)
        state_.writeError = true;
    else
        state_.savedPosition = offset;
    snapshot = state_;
}

void BitstreamWriter::RestorePosition(const State& snapshot, std::span<const std::uint8_t> undoBuffer) {
    assert(undoBuffer.size() >= static_cast<std::size_t>(kBufferSize));
    std::memcpy(buffer_.get(), undoBuffer.data(), kBufferSize);
    const bool moved = std::fseek(file_, static_cast<long>(snapshot.savedPosition), SEEK_SET) == 0;
    state_ = snapshot;
    // Must follow the assignment, which would otherwise overwrite the flag with the snapshot's.
    if (!moved) state_.writeError = true;
}

}  // namespace vantorm
