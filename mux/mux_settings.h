#pragma once

#include <cstdint>

namespace vantorm {

// The multiplexer settings of an MPEG job, as the presets fill them.
struct MuxSettings {
    std::int32_t initialScrMs = 0;
    std::int32_t videoStartDelayMs = 180;
    std::int32_t audio1StartDelayMs = 180;
    std::int32_t audio2StartDelayMs = 180;
    std::int32_t sectorSize = 2048;         // bytes per pack
    std::int32_t packetsPerPack = 1;
    std::int32_t audio1BufferKib = 4;
    std::int32_t audio2BufferKib = 4;
    std::int32_t videoBufferKib = 46;
    std::int32_t systemHeaderEveryPack = 0;
    std::int32_t videoRateSource = 2;       // 0 sequence header rate, 1 computed average, 2 computed maximum
    std::int32_t muxFormat = 0;             // an MpegFormat
    std::int32_t pulldownHandling = 0;      // 0 none, 1 2:3, 2 3:2, 3 as detected
    std::int32_t audioSectorZeroFill = 0;   // 20 zero bytes at the end of audio sectors
    std::int32_t repeatSequenceHeader = 0;  // before I pictures that lack one
    std::int32_t fixedMuxRate = 0;          // units of 50 bytes/s; 0 = computed
    std::int32_t dvdNavigationPacks = 0;
    std::int32_t timestampMode = 0;         // 0 all pictures, 1 none on B pictures, 2 I pictures only
    std::int32_t skipScrInsteadOfPadding = 1;
    std::int32_t writeProgramEnd = 1;
    std::int32_t svcdScanOffsets = 0;
    std::int32_t maxFileSizeMb = 0;         // 0 = one file
    double startTimeS = 0;
    double stopTimeS = 0;
    std::int32_t restartTimestampsOnNewFile = 1;
    std::int32_t endCodeEveryFile = 1;
    std::int32_t brokenLinkOnNewFile = 1;

    bool operator==(const MuxSettings&) const = default;
};

}  // namespace vantorm
