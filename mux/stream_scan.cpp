#include "mux/stream_scan.h"

#include <cmath>
#include <cstdio>

namespace vantorm {

bool CheckMarker(BitstreamReader& reader, std::uint32_t expected, Reporter& reporter) {
    const double position = reader.TotalBits();
    std::uint32_t bit = 0;
    if (reader.Get1Bit(bit) && bit == expected) return true;
    char text[128];
    std::snprintf(text, sizeof text, "Error in MPEG stream at offset (bits) %.0f: supposed marker bit not found.",
                  position);
    reporter.ReportError(text);
    return false;
}

bool NextStartCode(BitstreamReader& reader, std::uint32_t& code, double& position) {
    if (!reader.SeekSync(0x000001, 24)) return false;
    if (!reader.GetBits(8, code)) return false;
    position = reader.TotalBits() - 32;
    return true;
}

bool SkipBytes(BitstreamReader& reader, std::uint64_t count) { return reader.SkipBytes(count); }

void ProgressMeter::Update(double done, double total) {
    if (total <= 0) return;
    const int percent = static_cast<int>(std::floor(done / total * 100.0));
    if (percent == last_) return;
    last_ = percent;
    reporter_.ReportProgress(percent);
}

}  // namespace vantorm
