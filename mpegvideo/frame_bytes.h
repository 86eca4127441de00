#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace vantorm {

// An allocator whose elements start uninitialised when no value is given: a frame buffer is
// read or converted over in full before use, and pages left untouched go to whichever thread
// first writes them instead of being cleared by the one that allocates.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <class U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* at) noexcept {
        ::new (static_cast<void*>(at)) U;
    }
    template <class U, class... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

// The bytes of one raw frame, starting on a 64-byte boundary: the system copies a file's data
// into an aligned buffer several times faster (about 9 against 1.5 GB/s measured into malloc's
// 16-byte offset), and the vector loads of the conversion never split a cache line at the start.
// Two buffers of a size trade their storage with Swap, so that a frame read into one is handed
// on without a copy.
class FrameBytes {
public:
    static constexpr std::size_t kAlignment = 64;

    void Allocate(std::size_t bytes) {
        storage_.resize(bytes + kAlignment);
        const auto address = reinterpret_cast<std::uintptr_t>(storage_.data());
        data_ = storage_.data() + (kAlignment - address % kAlignment) % kAlignment;
        size_ = bytes;
    }
    // The storage moves with the vector's buffer, so data_ stays valid across the swap.
    void Swap(FrameBytes& other) noexcept {
        storage_.swap(other.storage_);
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
    }
    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>> storage_;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace vantorm
