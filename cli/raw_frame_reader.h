#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vantorm {

// Reads a stream of raw frames of one size from a file or from standard input. A regular file is
// mapped into memory and each frame is handed out where it lies, so its bytes are never copied;
// anything else (a pipe, a terminal) is read with large reads into one frame buffer.
class RawFrameReader {
public:
    RawFrameReader() = default;
    ~RawFrameReader();
    RawFrameReader(const RawFrameReader&) = delete;
    RawFrameReader& operator=(const RawFrameReader&) = delete;

    // path "-" is standard input. false when the file cannot be opened.
    bool Open(const std::string& path, std::size_t frameBytes);

    enum class Result { Frame, End, ReadError };
    // The next frame (valid until the next call); at the end, partialBytes counts the bytes of an
    // incomplete last frame, which are ignored.
    Result Next(const std::uint8_t*& frame, std::size_t& partialBytes);

private:
    int descriptor_ = -1;
    bool ownDescriptor_ = false;
    std::size_t frameBytes_ = 0;
    // A mapped file: its bytes and the offset of the next frame.
    const std::uint8_t* mapped_ = nullptr;
    std::size_t mappedBytes_ = 0;
    std::size_t offset_ = 0;
    std::vector<std::uint8_t> buffer_;  // otherwise
};

}  // namespace vantorm
