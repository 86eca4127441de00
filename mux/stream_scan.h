#pragma once

#include <cstdint>
#include <filesystem>

#include "mpegaudio/bitstream_reader.h"
#include "mpegaudio/reporter.h"

namespace vantorm {

// Reads one bit and checks it against the expected marker value, reporting a mismatch with the
// reader's bit position.
bool CheckMarker(BitstreamReader& reader, std::uint32_t expected, Reporter& reporter);

// Finds the next byte-aligned start code prefix 0x000001 and reads the code value after it; false
// at the end of the stream. The code's position, in bits from the file start, goes to position.
bool NextStartCode(BitstreamReader& reader, std::uint32_t& code, double& position);

// Skips whole bytes; false when the stream ends first.
bool SkipBytes(BitstreamReader& reader, std::uint64_t count);

// Sends floor(done / total × 100) when it differs from the last percentage sent.
class ProgressMeter {
public:
    explicit ProgressMeter(Reporter& reporter) : reporter_(reporter) {}
    void Update(double done, double total);

private:
    Reporter& reporter_;
    int last_ = -1;
};

}  // namespace vantorm
