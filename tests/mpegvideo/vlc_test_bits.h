// Test helpers: capturing what a BitstreamWriter wrote as a string of '0' and '1', and reading
// such a string back.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "mpegaudio/bitstream_writer.h"
#include "mpegaudio/reporter.h"
#include "mpegvideo/vlc_tables.h"
#include "tests/support/test_support.h"

namespace vantorm::test {

// A writer onto a temporary file whose bits can be read back as text.
class BitCapture {
public:
    BitCapture() : writer_(reporter) {
        if (!writer_.OpenForWriting(dir_ / "bits")) throw std::runtime_error("cannot open capture file");
    }
    BitstreamWriter& Writer() { return writer_; }
    // Closes the writer and returns every bit written, in order.
    std::string Bits() {
        const auto total = static_cast<std::size_t>(writer_.TotalBits());
        if (writer_.BitsLeft() != 8) writer_.PutBits(0, writer_.BitsLeft());  // the last byte
        writer_.CloseWriter();
        std::string bits;
        for (std::uint8_t byte : ReadFileBytes(dir_ / "bits"))
            for (int i = 7; i >= 0; --i) bits.push_back(((byte >> i) & 1) ? '1' : '0');
        bits.resize(total);
        return bits;
    }
    RecordingReporter reporter;

private:
    TempDir dir_;
    BitstreamWriter writer_;
};

inline std::string ToBits(VlcCode code) {
    std::string bits;
    for (int i = code.length - 1; i >= 0; --i) bits.push_back(((code.code >> i) & 1) ? '1' : '0');
    return bits;
}

// Reads fields from a string of bits, most significant bit first.
class BitText {
public:
    explicit BitText(std::string bits) : bits_(std::move(bits)) {}
    std::uint32_t Read(int n) {
        if (position_ + n > bits_.size()) throw std::runtime_error("read past the end of the bits");
        std::uint32_t value = 0;
        for (int i = 0; i < n; ++i) value = (value << 1) | (bits_[position_++] == '1' ? 1u : 0u);
        return value;
    }
    std::int32_t ReadSigned(int n) {
        const std::uint32_t v = Read(n);
        return (v & (1u << (n - 1))) ? static_cast<std::int32_t>(v) - (1 << n) : static_cast<std::int32_t>(v);
    }
    // True, consuming it, when the code comes next.
    bool Match(VlcCode code) {
        if (code.length == 0) return false;
        const std::string text = ToBits(code);
        if (bits_.compare(position_, text.size(), text) != 0) return false;
        position_ += text.size();
        return true;
    }
    bool AtEnd() const { return position_ == bits_.size(); }

private:
    std::string bits_;
    std::size_t position_ = 0;
};

}  // namespace vantorm::test
