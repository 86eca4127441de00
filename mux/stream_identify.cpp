#include "mux/stream_identify.h"

#include <system_error>

#include "mpegaudio/bitstream_reader.h"
#include "mux/stream_records.h"

namespace vantorm {
namespace {

bool FileSize(const std::filesystem::path& path, double& size, Reporter& reporter) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        reporter.ReportError(FormatMessage("Input file %s was not found.", path.string()));
        return false;
    }
    const auto bytes = std::filesystem::file_size(path, error);
    if (error) {
        reporter.ReportError(FormatMessage("Error getting size of input file %s.", path.string()));
        return false;
    }
    size = static_cast<double>(bytes);
    return true;
}

bool IdentifyVideo(const std::filesystem::path& path, Reporter& reporter) {
    BitstreamReader reader(reporter);
    if (!reader.OpenForReading(path)) return false;
    std::uint32_t code = 0;
    if (!reader.GetBits(32, code) || code != 0x000001B3) {
        reporter.ReportError(FormatMessage("File %s is not a 11172-2 or 13818-2 Video stream.", path.string()));
        return false;
    }
    return true;
}

bool IdentifyAudio(const std::filesystem::path& path, Reporter& reporter) {
    BitstreamReader reader(reporter);
    if (!reader.OpenForReading(path)) return false;
    std::uint32_t sync = 0;
    if (reader.GetBits(12, sync) && sync == 0xFFF) return true;
    if (reader.OpenForReading(path) && reader.SeekSync(0x0B77, 16)) return true;
    reporter.ReportError(FormatMessage("File %s is not an AC3 or MPEG Audio stream.", path.string()));
    return false;
}

}  // namespace

bool IdentifyStreams(const StreamFiles& files, int streamMask, StreamSizes& sizes, Reporter& reporter) {
    if (streamMask & kVideoStream) {
        if (!FileSize(files.video, sizes.video, reporter) || !IdentifyVideo(files.video, reporter)) return false;
    }
    if (streamMask & kAudio1Stream) {
        if (!FileSize(files.audio1, sizes.audio1, reporter) || !IdentifyAudio(files.audio1, reporter)) return false;
    }
    if (streamMask & kAudio2Stream) {
        if (!FileSize(files.audio2, sizes.audio2, reporter) || !IdentifyAudio(files.audio2, reporter)) return false;
    }
    return true;
}

}  // namespace vantorm
