#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "mpegaudio/bitstream_writer.h"

namespace vantorm {

// Bits gathered in memory, most significant bit first, before they join the stream: the slices
// of a picture are coded into one of these (one per slice when slices are written side by side)
// and then appended to the stream writer. A 64-bit accumulator takes each code, and its whole
// bytes leave at once as one unaligned word store, without a branch. There is no check for room
// per code: the writer of a macroblock asks for room for the largest macroblock first (Reserve),
// and nothing may be put before the first Reserve.
class BitBuffer {
public:
    // The most bytes one macroblock of any chroma format can take, escapes throughout, with its
    // header and a slice header.
    static constexpr std::size_t kMacroblockBytes = 4096;

    // Empties the buffer (its memory stays for the next use); the first bit is byte-aligned.
    void Clear() {
        used_ = 0;
        accumulator_ = 0;
        pending_ = 0;
    }
    // Room for at least bytes more before the next Reserve.
    void Reserve(std::size_t bytes) {
        if (used_ + bytes + sizeof(std::uint64_t) > bytes_.size()) Grow(bytes);
    }

    // A run of codes put through a copy of the accumulator, which the compiler can keep in
    // registers; the buffer takes it back when the run ends. Nothing else may put bits into the
    // buffer while a run is open.
    class Run {
    public:
        explicit Run(BitBuffer& buffer)
            : buffer_(buffer), accumulator_(buffer.accumulator_), pending_(buffer.pending_),
              next_(buffer.bytes_.data() + buffer.used_) {}
        ~Run() {
            buffer_.accumulator_ = accumulator_;
            buffer_.pending_ = pending_;
            buffer_.used_ = static_cast<std::size_t>(next_ - buffer_.bytes_.data());
        }
        Run(const Run&) = delete;
        Run& operator=(const Run&) = delete;

        // Appends the n low-order bits of value (0 <= n <= 32), highest first.
        void PutBits(std::uint32_t value, int n) { PutShortBits(value & ((std::uint64_t{1} << n) - 1), n); }
        // The same for bits with none set above the n (0 <= n <= 32; a table's code).
        void PutShortBits(std::uint64_t bits, int n) {
            // At most 7 bits wait in the accumulator, so 32 more fit. Its whole bytes are stored
            // as one word, left-aligned; the bits of a partial byte stay and are stored again
            // with the next code (the word's other bytes lie beyond the buffer's end until then).
            accumulator_ = (accumulator_ << n) | bits;
            pending_ += n;
            const std::uint64_t word = __builtin_bswap64(accumulator_ << ((64 - pending_) & 63));
            std::memcpy(next_, &word, sizeof word);
            next_ += pending_ >> 3;
            pending_ &= 7;
        }
        // The same for up to 63 bits (0 <= n <= 63), in two parts where they are more than 32.
        void PutCleanBits(std::uint64_t bits, int n) {
            if (n > 32) {
                PutShortBits(bits >> 32, n - 32);
                bits &= 0xFFFFFFFFu;
                n = 32;
            }
            PutShortBits(bits, n);
        }

    private:
        BitBuffer& buffer_;
        std::uint64_t accumulator_;
        int pending_;
        std::uint8_t* next_;
    };

    // Appends the n low-order bits of value (0 <= n <= 32), highest first.
    void PutBits(std::uint32_t value, int n) { Run(*this).PutBits(value, n); }
    void Put1Bit(std::uint32_t bit) { PutBits(bit & 1u, 1); }
    // Appends the n low-order bits of bits (0 <= n <= 63), which has no bits above them.
    void PutCleanBits(std::uint64_t bits, int n) { Run(*this).PutCleanBits(bits, n); }
    // Zero bits up to the next byte boundary (counted from the buffer's first bit).
    void AlignToByte() { PutBits(0, (8 - (pending_ & 7)) & 7); }

    // Bits appended since Clear.
    std::int64_t Bits() const { return static_cast<std::int64_t>(used_) * 8 + pending_; }

    // Appends every bit to the stream writer, in order, as if each code had been put there.
    void AppendTo(BitstreamWriter& out) const;

private:
    void Grow(std::size_t bytes);

    std::vector<std::uint8_t> bytes_;
    std::size_t used_ = 0;           // whole bytes stored
    std::uint64_t accumulator_ = 0;  // the last pending_ bits in its low bits, the newest lowest
    int pending_ = 0;                // 0 .. 7
};

}  // namespace vantorm
