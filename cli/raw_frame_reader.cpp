#include "cli/raw_frame_reader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vantorm {

RawFrameReader::~RawFrameReader() {
    if (mapped_ != nullptr) munmap(const_cast<std::uint8_t*>(mapped_), mappedBytes_);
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
    struct stat status {};
    const off_t position = lseek(descriptor_, 0, SEEK_CUR);
    if (fstat(descriptor_, &status) == 0 && S_ISREG(status.st_mode) && position >= 0 && status.st_size > position) {
        void* bytes = mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ, MAP_PRIVATE, descriptor_, 0);
        if (bytes != MAP_FAILED) {
            madvise(bytes, static_cast<std::size_t>(status.st_size), MADV_SEQUENTIAL);
            mapped_ = static_cast<const std::uint8_t*>(bytes);
            mappedBytes_ = static_cast<std::size_t>(status.st_size);
            offset_ = static_cast<std::size_t>(position);
            return true;
        }
    }
    buffer_.resize(frameBytes);
    return true;
}

RawFrameReader::Result RawFrameReader::Next(const std::uint8_t*& frame, std::size_t& partialBytes) {
    partialBytes = 0;
    if (mapped_ != nullptr) {
        const std::size_t left = mappedBytes_ - offset_;
        if (left < frameBytes_) {
            partialBytes = left;
            offset_ = mappedBytes_;
            return Result::End;
        }
        // A file cut short meanwhile (by another program) leaves the mapped bytes beyond its new
        // end unreadable: that is a read error, found before the frame is touched.
        struct stat status {};
        if (fstat(descriptor_, &status) != 0 || static_cast<std::size_t>(status.st_size) < offset_ + frameBytes_)
            return Result::ReadError;
        frame = mapped_ + offset_;
        offset_ += frameBytes_;
        return Result::Frame;
    }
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
