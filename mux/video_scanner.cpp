#include "mux/video_scanner.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "mpegaudio/bitstream_reader.h"
#include "mux/file_handle.h"
#include "mux/stream_scan.h"

namespace vantorm {
namespace {

constexpr double kTicksPerSecond = 27000000.0;

constexpr std::uint32_t kPictureStartCode = 0x00;
constexpr std::uint32_t kUserDataStartCode = 0xB2;
constexpr std::uint32_t kSequenceHeaderCode = 0xB3;
constexpr std::uint32_t kExtensionStartCode = 0xB5;
constexpr std::uint32_t kSequenceEndCode = 0xB7;
constexpr std::uint32_t kGroupStartCode = 0xB8;
constexpr std::uint32_t kPictureCodingExtensionId = 8;
constexpr std::uint32_t kFramePicture = 3;

bool IsSliceCode(std::uint32_t code) { return code >= 0x01 && code <= 0xAF; }


std::uint32_t BytesBetween(double fromBits, double toBits) {
    return static_cast<std::uint32_t>(std::ceil((toBits - fromBits) / 8.0));
}

std::uint16_t ClampedOffset(std::uint32_t bytes) { return static_cast<std::uint16_t>(std::min<std::uint32_t>(bytes, 0xFFFF)); }

// Picture times of one timing model, in ticks of 27 MHz. The frame periods of the MPEG rates are
// whole tick counts, so the times of frame-period multiples are exact.
struct PictureClock {
    double period = 0.04 * kTicksPerSecond;
    int model = 0;  // 0 none, 1 2:3, 2 3:2

    // Extra time of an odd picture within a pulldown pair.
    double OddShift() const { return model == 2 ? 1.5 * period : period; }

    double Dts(std::uint32_t n) const {
        if (model == 0) return n * period;
        double dts = std::floor(n / 2) * 2.5 * period;
        if (n % 2 == 1) dts += model == 2 ? period : 1.5 * period;
        if (model == 1 && n > 0) dts -= 0.5 * period;
        return dts;
    }
    double Pts(std::uint32_t k) const {
        if (model == 0) return (k + 1.0) * period;
        double pts = std::floor(k / 2) * 2.5 * period + period;
        if (k % 2 == 1) pts += OddShift();
        return std::ceil(pts);
    }
    double GroupOffset(std::uint32_t tr) const {
        if (model == 0) return tr * period;
        double offset = std::floor(tr / 2) * 2.5 * period;
        if (tr % 2 == 1) offset += OddShift();
        return std::floor(offset);
    }
};

// Frame rates of the codes 1..8 as fractions.
constexpr std::uint32_t kRateNumerators[8] = {24000, 24, 25, 30000, 30, 50, 60000, 60};
constexpr std::uint32_t kRateDenominators[8] = {1001, 1, 1, 1001, 1, 1, 1001, 1};

}  // namespace

double FrameRateOfCode(std::uint32_t frameRateCode) {
    if (frameRateCode < 1 || frameRateCode > 8) return 0.0;
    return static_cast<double>(kRateNumerators[frameRateCode - 1]) / kRateDenominators[frameRateCode - 1];
}

int TimingModel(const MuxSettings& settings, std::uint32_t detectedPulldown) {
    const int handling = settings.pulldownHandling;
    if (handling == 3) return settings.muxFormat >= 2 ? static_cast<int>(detectedPulldown) : 0;
    return handling >= 0 && handling <= 2 ? handling : 0;
}

bool VideoScanner::PrescanVideoHeader(const std::filesystem::path& stream, VideoStreamInfo& info) {
    BitstreamReader reader(reporter_);
    if (!reader.OpenForReading(stream)) return false;
    std::uint32_t word = 0;
    if (!reader.GetBits(32, word) || word != 0x000001B3) {
        reporter_.ReportError("Invalid MPEG Video stream header.");
        return false;
    }
    // Copy the sequence header and its extensions up to the first group start code.
    auto& copy = info.sequenceHeader;
    copy.fill(0);
    std::size_t copied = 0;
    for (int shift = 24; shift >= 0; shift -= 8) copy[copied++] = static_cast<std::uint8_t>(word >> shift);
    bool mpeg2 = false;
    bool groupFound = false;
    std::uint32_t last4 = word;
    while (copied < kSequenceHeaderCopySize) {
        std::uint32_t byte = 0;
        if (!reader.GetBits(8, byte)) break;
        copy[copied++] = static_cast<std::uint8_t>(byte);
        last4 = (last4 << 8) | byte;
        if (last4 == 0x000001B5) mpeg2 = true;
        if (last4 == 0x000001B8) {
            groupFound = true;
            break;
        }
    }
    info.sequenceHeaderLength = groupFound ? static_cast<std::uint32_t>(copied - 4) : 0;
    info.pulldown = 0;
    if (!mpeg2) return true;

    // Examine the pictures of the first group for repeat_first_field.
    bool repeatSeen = false;
    bool repeatAtZero = false;
    std::uint32_t code = 0;
    double position = 0;
    while (NextStartCode(reader, code, position)) {
        if (code == kSequenceHeaderCode || code == kGroupStartCode) break;
        if (code != kPictureStartCode) continue;
        std::uint32_t temporalReference = 0, id = 0, skipped = 0, structure = 0, flags = 0;
        if (!reader.GetBits(10, temporalReference)) break;
        if (!NextStartCode(reader, code, position) || code != kExtensionStartCode) break;
        if (!reader.GetBits(4, id) || id != kPictureCodingExtensionId) break;
        if (!reader.GetBits(18, skipped) || !reader.GetBits(2, structure) || structure != kFramePicture) break;
        if (!reader.GetBits(7, flags)) break;
        if (flags & 1u) {
            repeatSeen = true;
            if (temporalReference == 0) repeatAtZero = true;
        }
    }
    if (repeatSeen) info.pulldown = repeatAtZero ? 2 : 1;
    return true;
}

bool VideoScanner::ScanVideo(const std::filesystem::path& stream, const std::filesystem::path& unitsFile,
                             VideoStreamInfo& info, Timestamp& startTime, double fileSize,
                             std::uint32_t& unitCount) {
    unitCount = 0;
    const bool keepExtension = settings_.muxFormat >= 2;
    const int model = TimingModel(settings_, info.pulldown);

    FilePtr units(std::fopen(unitsFile.c_str(), "wb"));
    if (!units) {
        reporter_.ReportError(FormatMessage("Unable to create temporary video units file %s.", unitsFile.string()));
        return false;
    }
    BitstreamReader reader(reporter_);
    if (!reader.OpenForReading(stream)) return false;

    std::uint32_t value = 0;
    if (!reader.GetBits(32, value) || value != 0x000001B3) {
        reporter_.ReportError("Invalid MPEG Video stream header.");
        return false;
    }
    std::uint32_t aspect = 0, frameRateCode = 0, bitRate = 0;
    if (!reader.GetBits(12, info.horizontalSize) || !reader.GetBits(12, info.verticalSize) ||
        !reader.GetBits(4, aspect) || !reader.GetBits(4, frameRateCode) || !reader.GetBits(18, bitRate)) {
        reporter_.ReportError("Invalid MPEG Video stream header.");
        return false;
    }
    if (!CheckMarker(reader, 1, reporter_)) return false;
    if (!reader.GetBits(10, info.vbvBufferSize) || !reader.GetBits(1, info.constrainedParametersFlag)) {
        reporter_.ReportError("Invalid MPEG Video stream header.");
        return false;
    }
    info.aspectRatioCode = aspect;
    info.frameRateCode = frameRateCode;
    info.bitRate = bitRate == 0x3FFFF ? 0 : bitRate;

    PictureClock clock;
    clock.model = model;
    double rate = FrameRateOfCode(frameRateCode);
    std::uint32_t picturesPerSecond = 25;
    if (rate > 0) {
        clock.period = kTicksPerSecond * kRateDenominators[frameRateCode - 1] / kRateNumerators[frameRateCode - 1];
        picturesPerSecond = static_cast<std::uint32_t>(std::ceil(rate));
    }
    const bool pulldownAt24 = picturesPerSecond == 30 && model != 0;
    if (pulldownAt24) picturesPerSecond = 24;

    double smallestPts = 8589934590.0;
    double largestPts = 0;
    bool mpeg2 = false;
    // The reader stands inside the first sequence header; the walk meets it at position 0.
    bool sequenceSeen = true, groupSeen = false;
    double rememberedStart = 0;
    info.sequenceHeaders = 1;

    bool unitOpen = false;
    VideoUnit unit;
    double unitStart = 0;
    double lastUnitEnd = 0;
    std::uint32_t decodeIndex = 0, groupIndex = 0;
    std::uint32_t firstFieldStructure = 0;  // structure of an unpaired first field, else 0
    double checkpoint = 0, largestDistance = 0;
    std::uint32_t picturesSinceCheckpoint = 0;

    ProgressMeter progress(reporter_);
    auto writeUnit = [&](double endBits, const char* failure) {
        unit.size += BytesBetween(unitStart, endBits);
        if (std::fwrite(&unit, sizeof unit, 1, units.get()) != 1) {
            reporter_.ReportError(FormatMessage(failure, unitsFile.string()));
            return false;
        }
        if (unit.pictureType >= 1 && unit.pictureType <= 4) info.pictureSizes[unit.pictureType - 1] += unit.size;
        lastUnitEnd = endBits;
        unitOpen = false;
        ++unitCount;
        return true;
    };

    bool havePending = false;
    std::uint32_t code = 0;
    double codePosition = 0;
    for (;;) {
        if (havePending) {
            havePending = false;
        } else if (!NextStartCode(reader, code, codePosition)) {
            break;
        }
        progress.Update(codePosition / 8.0, fileSize);
        switch (code) {
            case kSequenceHeaderCode:
                ++info.sequenceHeaders;
                sequenceSeen = true;
                if (rememberedStart < 0) rememberedStart = codePosition;
                break;
            case kExtensionStartCode:
                mpeg2 = true;
                break;
            case kGroupStartCode:
                ++info.groups;
                groupIndex = 0;
                if (rememberedStart < 0) rememberedStart = codePosition;
                groupSeen = true;
                break;
            case kSequenceEndCode:
                if (unitOpen && !writeUnit(reader.TotalBits(), "Error writing to temporary video file %s.")) return false;
                ++info.sequenceEndCodes;
                break;
            case kPictureStartCode: {
                const double pictureStart = codePosition;
                std::uint32_t temporalReference = 0, type = 0;
                if (!reader.GetBits(10, temporalReference) || !reader.GetBits(3, type)) break;
                std::uint32_t structure = kFramePicture;
                if (mpeg2) {
                    std::uint32_t extension = 0, id = 0, skipped = 0;
                    double at = 0;
                    if (!NextStartCode(reader, extension, at)) break;
                    if (extension != kExtensionStartCode || !reader.GetBits(4, id) || id != kPictureCodingExtensionId) {
                        reporter_.ReportError("Invalid MPEG2 Video stream, no picture coding extension present.");
                        return false;
                    }
                    if (!reader.GetBits(18, skipped) || !reader.GetBits(2, structure)) break;
                }
                if (structure != kFramePicture) {
                    if (firstFieldStructure != 0 && structure != firstFieldStructure) {
                        firstFieldStructure = 0;  // the second field belongs to the unit of the first
                        break;
                    }
                    firstFieldStructure = structure;
                } else {
                    firstFieldStructure = 0;
                }

                const double start = rememberedStart >= 0 ? rememberedStart : pictureStart;
                if (decodeIndex == 0) {
                    checkpoint = start;
                    picturesSinceCheckpoint = 0;
                } else if (picturesSinceCheckpoint > picturesPerSecond) {
                    largestDistance = std::max(largestDistance, start - checkpoint);
                    checkpoint = start;
                    picturesSinceCheckpoint = 0;
                }
                ++picturesSinceCheckpoint;
                if (unitOpen && !writeUnit(start, "Error writing to temporary video units file %s.")) return false;

                unit = VideoUnit{};
                unitStart = start;
                unitOpen = true;
                if (settings_.svcdScanOffsets && type == kIPicture) {
                    // Find where the scan-offset block goes: in front of the first slice or of a
                    // user data block, unless that block already is one.
                    std::uint32_t next = 0;
                    double at = 0;
                    while (NextStartCode(reader, next, at)) {
                        if (IsSliceCode(next)) {
                            unit.size = kScanOffsetBlockSize;
                            unit.scanOffsetInsertion = ClampedOffset(BytesBetween(start, at));
                            break;
                        }
                        if (next == kUserDataStartCode) {
                            std::uint32_t tag = 0;
                            if (reader.GetBits(16, tag) && tag == 0x100E) break;
                            unit.size = kScanOffsetBlockSize;
                            unit.scanOffsetInsertion = ClampedOffset(BytesBetween(start, at));
                            break;
                        }
                        if (next == kPictureStartCode || next == kSequenceHeaderCode || next == kGroupStartCode ||
                            next == kSequenceEndCode) {
                            havePending = true;  // a picture without slices: the walk goes on from here
                            code = next;
                            codePosition = at;
                            break;
                        }
                    }
                }
                unit.pictureType = static_cast<std::uint16_t>(type);
                unit.headerFlags = static_cast<std::uint16_t>((sequenceSeen ? kUnitHasSequenceHeader : 0) |
                                                              (groupSeen ? kUnitHasGroupHeader : 0));
                sequenceSeen = groupSeen = false;
                rememberedStart = -1;
                unit.pictureHeaderOffset = ClampedOffset(BytesBetween(start, pictureStart));

                const std::uint32_t displayIndex = temporalReference + decodeIndex - groupIndex;
                const double dts = clock.Dts(decodeIndex);
                const double pts = clock.Pts(displayIndex);
                if (groupIndex == 0) unit.groupDisplayOffset = static_cast<std::int32_t>(clock.GroupOffset(temporalReference));
                unit.dts = Timestamp::FromTicks(dts, keepExtension);
                unit.pts = Timestamp::FromTicks(pts, keepExtension);
                smallestPts = std::min(smallestPts, pts);
                largestPts = std::max(largestPts, pts);

                ++info.pictures;
                if (type >= 1 && type <= 4) ++info.pictureCounts[type - 1];
                ++decodeIndex;
                ++groupIndex;
                break;
            }
            default:
                break;
        }
    }
    // A stream without a sequence end code still ends its last picture at the end of the file.
    if (unitOpen && !writeUnit(fileSize * 8.0, "Error writing to temporary video units file %s.")) return false;
    if (std::fflush(units.get()) != 0) {
        reporter_.ReportError(FormatMessage("Error writing to temporary video units file %s.", unitsFile.string()));
        return false;
    }

    info.streamLength = lastUnitEnd / 8.0;
    for (int i = 0; i < 4; ++i)
        if (info.pictureCounts[i] != 0) info.pictureSizes[i] /= info.pictureCounts[i];
    // A stream shorter than one measuring window is measured over the pictures it has.
    if (largestDistance == 0 && picturesSinceCheckpoint > 0)
        largestDistance = (lastUnitEnd - checkpoint) * picturesPerSecond / picturesSinceCheckpoint;
    info.computedMaximumRate = static_cast<std::uint32_t>(std::ceil(largestDistance / 400.0));
    double averagePeriod = clock.period / kTicksPerSecond;
    if (pulldownAt24) averagePeriod = frameRateCode == 4 ? 1001.0 / 24000.0 : 1.0 / 24.0;
    if (info.pictures != 0)
        info.computedAverageRate = static_cast<std::uint32_t>(
            std::ceil(info.streamLength / info.pictures / averagePeriod / 1250.0) * 25);
    info.endTime = Timestamp::FromTicks(largestPts, keepExtension);
    startTime = Timestamp::FromTicks(unitCount != 0 ? smallestPts : 0.0, keepExtension);
    return true;
}

}  // namespace vantorm
