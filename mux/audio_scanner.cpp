#include "mux/audio_scanner.h"

#include <cstdio>
#include <memory>

#include "mpegaudio/bitstream_reader.h"
#include "mux/audio_tables.h"
#include "mux/file_handle.h"
#include "mux/stream_scan.h"

namespace vantorm {

bool AudioScanner::ScanAudio(const std::filesystem::path& unitsFile, const Timestamp& startTime, double fileSize,
                             const std::filesystem::path& stream, AudioStreamInfo& info, std::uint32_t& unitCount) {
    unitCount = 0;
    FilePtr units(std::fopen(unitsFile.c_str(), "wb"));
    if (!units) {
        reporter_.ReportError(FormatMessage("Unable to create temporary audio units file %s.", unitsFile.string()));
        return false;
    }
    BitstreamReader reader(reporter_);
    if (!reader.OpenForReading(stream)) return false;
    std::uint32_t sync = 0;
    const bool mpeg = reader.GetBits(12, sync) && sync == 0xFFF;
    reader.CloseReader();
    const bool scanned = mpeg ? ScanMpegAudio(units.get(), unitsFile, startTime.Ticks(), fileSize, stream, info, unitCount)
                              : ScanAc3(units.get(), unitsFile, startTime.Ticks(), fileSize, stream, info, unitCount);
    if (!scanned) return false;
    if (std::fflush(units.get()) != 0) {
        reporter_.ReportError(FormatMessage("Error writing to temporary audio units file %s.", unitsFile.string()));
        return false;
    }
    return true;
}

bool AudioScanner::WriteUnit(std::FILE* units, const std::filesystem::path& unitsFile, std::uint32_t size, double pts) {
    AudioUnit unit;
    unit.size = size;
    unit.pts = Timestamp::FromTicks(pts, settings_.muxFormat >= 2);
    if (std::fwrite(&unit, sizeof unit, 1, units) == 1) return true;
    reporter_.ReportError(FormatMessage("Error writing to temporary audio units file %s.", unitsFile.string()));
    return false;
}

bool AudioScanner::ScanMpegAudio(std::FILE* units, const std::filesystem::path& unitsFile, double start,
                                 double fileSize, const std::filesystem::path& stream, AudioStreamInfo& info,
                                 std::uint32_t& unitCount) {
    BitstreamReader reader(reporter_);
    if (!reader.OpenForReading(stream)) return false;
    std::uint32_t sync = 0;
    if (!reader.GetBits(12, sync)) return false;
    if (!CheckMarker(reader, 1, reporter_)) return false;
    std::uint32_t padding = 0, privateBit = 0;
    if (!reader.GetBits(2, info.layer) || !reader.GetBits(1, info.protectionBit) ||
        !reader.GetBits(4, info.bitRateIndex) || !reader.GetBits(2, info.samplingFrequencyIndex) ||
        !reader.GetBits(1, padding) || !reader.GetBits(1, privateBit) || !reader.GetBits(2, info.mode) ||
        !reader.GetBits(2, info.modeExtension) || !reader.GetBits(1, info.copyright) ||
        !reader.GetBits(1, info.originalCopy) || !reader.GetBits(2, info.emphasis)) {
        reporter_.ReportError(FormatMessage("File %s is not an AC3 or MPEG Audio stream.", stream.string()));
        return false;
    }
    const std::uint32_t size = MpegAudioFrameSize(info.layer, info.bitRateIndex, info.samplingFrequencyIndex);
    if (size < 4) {
        // Free format, a forbidden index or the reserved layer: no frame size to step by.
        reporter_.ReportError(FormatMessage("File %s is not an AC3 or MPEG Audio stream.", stream.string()));
        return false;
    }
    info.frameSizeWithoutPadding = size;
    info.frameSizeWithPadding = size + MpegAudioPaddingSize(info.layer);
    const double frameTicks =
        MpegAudioSamplesPerFrame(info.layer) / MpegAudioFrequencyKhz(info.samplingFrequencyIndex) * 27000.0;

    ProgressMeter progress(reporter_);
    double position = 0;  // bytes of complete frames
    for (std::uint32_t frame = 0;; ++frame) {
        ++info.syncWords;
        const std::uint32_t frameSize = padding ? info.frameSizeWithPadding : info.frameSizeWithoutPadding;
        // A frame cut short by the end of the file is not part of the stream.
        if (position + frameSize > fileSize || !SkipBytes(reader, frameSize - 4)) break;
        if (!WriteUnit(units, unitsFile, frameSize, start + frame * frameTicks)) return false;
        ++unitCount;
        ++(padding ? info.framesWithPadding : info.framesWithoutPadding);
        position += frameSize;
        progress.Update(position, fileSize);

        std::uint32_t header = 0;
        if (!reader.GetBits(12, sync) || sync != 0xFFF) break;
        if (!CheckMarker(reader, 1, reporter_)) return false;
        if (!reader.GetBits(9, header) || !reader.GetBits(1, padding) || !reader.GetBits(9, header)) break;
    }
    info.streamLength = position;
    return true;
}

bool AudioScanner::ScanAc3(std::FILE* units, const std::filesystem::path& unitsFile, double start, double fileSize,
                           const std::filesystem::path& stream, AudioStreamInfo& info, std::uint32_t& unitCount) {
    BitstreamReader reader(reporter_);
    if (!reader.OpenForReading(stream)) return false;
    if (!reader.SeekSync(0x0B77, 16)) {
        reporter_.ReportError("Only MPEG and AC3 audio stream formats are supported.");
        return false;
    }
    info.layer = 0;
    std::uint32_t crc = 0, rateCode = 0, sizeCode = 0;
    if (!reader.GetBits(16, crc) || !reader.GetBits(2, rateCode) || !reader.GetBits(6, sizeCode) ||
        Ac3FrameSize(rateCode, sizeCode) == 0) {
        reporter_.ReportError("Only MPEG and AC3 audio stream formats are supported.");
        return false;
    }
    info.samplingFrequencyIndex = rateCode;
    info.bitRateIndex = static_cast<std::uint32_t>(Ac3BitRateKbps(sizeCode));
    info.frameSizeWithoutPadding = info.frameSizeWithPadding = Ac3FrameSize(rateCode, sizeCode);
    const double frameTicks = kAc3SamplesPerFrame / Ac3FrequencyKhz(rateCode) * 27000.0;

    ProgressMeter progress(reporter_);
    double end = 0;
    for (std::uint32_t frame = 0;; ++frame) {
        ++info.syncWords;
        const std::uint32_t frameSize = Ac3FrameSize(rateCode, sizeCode);
        const double frameStart = reader.TotalBits() / 8.0 - 5;
        if (frameSize < 5 || frameStart + frameSize > fileSize || !SkipBytes(reader, frameSize - 5)) break;
        // The multiplexer copies the stream as the units tile it, so bytes in front of the first
        // sync word travel with the first frame.
        const std::uint32_t unitSize = frame == 0 ? static_cast<std::uint32_t>(frameStart) + frameSize : frameSize;
        if (!WriteUnit(units, unitsFile, unitSize, start + frame * frameTicks)) return false;
        ++unitCount;
        ++info.framesWithoutPadding;
        end = frameStart + frameSize;
        progress.Update(end, fileSize);
        // The next frame must follow directly: bytes between frames would not belong to any unit.
        std::uint32_t nextSync = 0, ignoredRate = 0;
        if (!reader.GetBits(16, nextSync) || nextSync != 0x0B77 || !reader.GetBits(16, crc) ||
            !reader.GetBits(2, ignoredRate) || !reader.GetBits(6, sizeCode))
            break;
    }
    info.streamLength = end;
    return true;
}

}  // namespace vantorm
