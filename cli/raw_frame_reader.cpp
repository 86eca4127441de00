#include "cli/raw_frame_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vantorm {

RawFrameReader::~RawFrameReader() {
    if (ownDescriptor_) close(descriptor_);
}

bool RawFrameReader::Open(const std::string& path, std::size_t frameBytes) {
    frameBytes_ = frameBytes;
    if (path == "-") {
        descriptor_ = STDIN_FILENO;
    } else {
        descriptor_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor_ < 0) return false;
        ownDescriptor_ = true;
    }
    // A file given as standard input is read from where its position stands.
    buffer_.resize(frameBytes);
    return true;
}

RawFrameReader::Result RawFrameReader::Next(const std::uint8_t*& frame, std::size_t& partialBytes) {
    partialBytes = 0;
    std::size_t got = 0;
    while (got < frameBytes_) {
        const ssize_t n = read(descriptor_, buffer_.data() + got, frameBytes_ - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Result::ReadError;
        if (n == 0) {
            partialBytes = got;
            return Result::End;
        }
        got += static_cast<std::size_t>(n);
    }
    frame = buffer_.data();
    return Result::Frame;
}

}  // namespace vantorm
