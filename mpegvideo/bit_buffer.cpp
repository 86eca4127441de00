#include "mpegvideo/bit_buffer.h"

#include <algorithm>

namespace vantorm {

void BitBuffer::Grow(std::size_t bytes) {
    // Doubling keeps the copies rare; a buffer reused picture after picture soon stops growing.
    bytes_.resize(std::max(2 * bytes_.size(), used_ + bytes + sizeof(std::uint64_t) + kMacroblockBytes));
}

void BitBuffer::AppendTo(BitstreamWriter& out) const {
    out.PutBytes(bytes_.data(), used_);
    out.PutBits(static_cast<std::uint32_t>(accumulator_) & ((1u << pending_) - 1u), pending_);
}

}  // namespace vantorm
