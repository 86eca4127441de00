#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vantorm {

// Reads a stream of raw frames of one size from a file or from standard input, a whole frame per
// read straight into one frame buffer (no stdio buffer in between). The file is not mapped: a file
// cut short by another program while it is read must end in a read error, not a bus error.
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
    std::vector<std::uint8_t> buffer_;
};

}  // namespace vantorm
