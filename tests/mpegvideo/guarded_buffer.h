#pragma once

// Samples placed right against an inaccessible page, so that a routine reading even one byte
// beyond (or before) the samples it may read stops the test with a fault instead of passing.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vantorm::test {

class GuardedBuffer {
public:
    enum class Guard { Before, After };

    // bytes copied so that they begin right after a guard page (Before) or end right at one (After).
    GuardedBuffer(const std::vector<std::uint8_t>& bytes, Guard guard) {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const std::size_t dataPages = (bytes.size() + page - 1) / page;
        length_ = (dataPages + 2) * page;
        void* mapping = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping == MAP_FAILED) return;
        base_ = static_cast<std::uint8_t*>(mapping);
        mprotect(base_, page, PROT_NONE);
        mprotect(base_ + (dataPages + 1) * page, page, PROT_NONE);
        data_ = guard == Guard::Before ? base_ + page : base_ + (dataPages + 1) * page - bytes.size();
        if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
    }
    ~GuardedBuffer() {
        if (base_ != nullptr) munmap(base_, length_);
    }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    bool valid() const { return data_ != nullptr; }
    const std::uint8_t* data() const { return data_; }

private:
    std::uint8_t* base_ = nullptr;
    std::uint8_t* data_ = nullptr;
    std::size_t length_ = 0;
};

}  // namespace vantorm::test
