#include "mux/scan_offsets.h"

#include <cmath>
#include <memory>
#include <system_error>

#include "mpegaudio/bitstream_reader.h"
#include "mux/file_handle.h"
#include "mux/stream_scan.h"
#include "mux/video_scanner.h"

namespace vantorm {
namespace {

std::uint8_t Bcd(std::uint32_t value) { return static_cast<std::uint8_t>(((value / 10) % 10) << 4 | (value % 10)); }


}  // namespace

std::array<std::uint8_t, 3> SectorAddress(std::uint32_t packNumber) {
    return {Bcd(packNumber / 4500), static_cast<std::uint8_t>(0x80 | Bcd((packNumber % 4500) / 75)),
            static_cast<std::uint8_t>(0x80 | Bcd(packNumber % 75))};
}

std::uint32_t ScanJump(const VideoStreamInfo& info) {
    double groupLength = info.groups != 0 ? std::round(static_cast<double>(info.pictures) / info.groups) : 1.0;
    if (groupLength < 1) groupLength = 1;
    const double span = info.pulldown != 0 ? 168.0 : FrameRateOfCode(info.frameRateCode) * 7.0;
    return static_cast<std::uint32_t>(std::ceil(span / groupLength));
}

bool ScanOffsetsPass(const VideoStreamInfo& info, const std::filesystem::path& programFile, std::FILE* output,
                     const std::filesystem::path& offsetsFile, Reporter& reporter) {
    if (info.frameRateCode < 1 || info.frameRateCode > 8 || info.groups == 0) return true;
    const std::string offsetsName = offsetsFile.string();
    const std::string programName = programFile.string();
    std::error_code error;
    const auto offsetsSize = std::filesystem::file_size(offsetsFile, error);
    if (error) {
        reporter.ReportError(FormatMessage("Unable to get the size of the SVCD temporary file %s.", offsetsName));
        return false;
    }
    FilePtr offsets(std::fopen(offsetsFile.c_str(), "rb"));
    if (!offsets) {
        reporter.ReportError(FormatMessage("Unable to open SVCD temporary file %s.", offsetsName));
        return false;
    }
    const std::uint32_t count = static_cast<std::uint32_t>(offsetsSize / 4);
    BitstreamReader reader(reporter);
    if (!reader.OpenForReading(programFile)) {
        reporter.ReportError(FormatMessage("Unable to read from program file %s.", programName));
        return false;
    }
    const std::uint32_t jump = ScanJump(info);

    auto addressOf = [&](std::uint32_t picture, std::array<std::uint8_t, 3>& address) {
        if (std::fseek(offsets.get(), static_cast<long>(4ull * picture), SEEK_SET) != 0) {
            reporter.ReportError(FormatMessage("Unable to seek position in SVCD temporary file %s", offsetsName));
            return false;
        }
        std::uint8_t bytes[4];
        if (std::fread(bytes, 1, 4, offsets.get()) != 4) {
            char text[512];
            std::snprintf(text, sizeof text, "Unable to read from SVCD temporary file %s, offset = %u, size = %u",
                          offsetsName.c_str(), 4u * picture, static_cast<unsigned>(offsetsSize));
            reporter.ReportError(text);
            return false;
        }
        address = SectorAddress(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24);
        return true;
    };

    ProgressMeter progress(reporter);
    for (std::uint32_t i = 0; i < count; ++i) {
        progress.Update(i, count);
        bool found = false;
        while (reader.SeekSync(0x000001B2, 32)) {
            std::uint32_t tag = 0, length = 0;
            if (!reader.GetBits(8, tag) || !reader.GetBits(8, length)) break;
            if (tag == 0x10 && length == 0x0E) {
                found = true;
                break;
            }
        }
        if (!found) {
            char text[512];
            std::snprintf(text, sizeof text, "Could not find User Data at I-frame %u in file %s.", i, programName.c_str());
            reporter.ReportError(text);
            return false;
        }
        const auto position = static_cast<off_t>(reader.TotalBits() / 8);
        if (fseeko(output, position, SEEK_SET) != 0) {
            reporter.ReportError(FormatMessage("Unable to seek position in program file %s.", programName));
            return false;
        }
        static constexpr std::array<std::uint8_t, 3> kNone = {0xFF, 0xFF, 0xFF};
        std::array<std::array<std::uint8_t, 3>, 4> addresses{kNone, kNone, kNone, kNone};
        const std::uint32_t last = count - 1;
        if (i > 0 && !addressOf(i - 1, addresses[0])) return false;
        if (i < last && !addressOf(i + 1, addresses[1])) return false;
        if (!addressOf(i >= jump ? i - jump : 0, addresses[2])) return false;
        if (!addressOf(i + jump + 1 < count ? i + jump : last, addresses[3])) return false;
        if (std::fwrite(addresses.data(), 1, 12, output) != 12) {
            reporter.ReportError(FormatMessage("Unable to write to program file %s.", programName));
            return false;
        }
    }
    if (std::fflush(output) != 0) {
        reporter.ReportError(FormatMessage("Unable to write to program file %s.", programName));
        return false;
    }
    reporter.ReportProgress(100);
    return true;
}

}  // namespace vantorm
