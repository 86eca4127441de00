#pragma once

#include <array>
#include <cstdint>

#include "mux/timestamp.h"

namespace vantorm {

// The streams of a multiplex, as bits of a mask.
enum StreamMaskBits : int {
    kVideoStream = 1,
    kAudio1Stream = 2,
    kAudio2Stream = 4,
};

// Picture coding types of the video units.
enum PictureType : std::uint16_t { kIPicture = 1, kPPicture = 2, kBPicture = 3, kDPicture = 4 };

// One coded picture with the headers in front of it, as the video units file holds it.
struct VideoUnit {
    std::uint32_t size = 0;               // bytes, plus 18 when a scan-offset block is inserted
    std::uint16_t pictureType = 0;        // PictureType
    std::uint16_t headerFlags = 0;        // bit 0 sequence header, bit 1 group header start the unit
    std::uint16_t scanOffsetInsertion = 0;  // offset of the scan-offset block, 0 when none
    std::uint16_t pictureHeaderOffset = 0;  // offset of the picture start code
    std::int32_t groupDisplayOffset = 0;  // ticks, first picture after a group header only
    Timestamp dts;
    Timestamp pts;
};
static_assert(sizeof(VideoUnit) == 48);

inline constexpr std::uint16_t kUnitHasSequenceHeader = 1;
inline constexpr std::uint16_t kUnitHasGroupHeader = 2;
// Size of the scan-offset user data block that SuperVCD I pictures carry.
inline constexpr std::uint32_t kScanOffsetBlockSize = 18;

// One audio frame, as the audio units file holds it.
struct AudioUnit {
    std::uint32_t size = 0;
    Timestamp pts;
};
static_assert(sizeof(AudioUnit) == 20);

inline constexpr std::size_t kSequenceHeaderCopySize = 256;

struct VideoStreamInfo {
    double streamLength = 0;  // bytes up to the end of the last unit
    std::uint32_t sequenceHeaders = 0;
    std::uint32_t sequenceEndCodes = 0;
    std::uint32_t pictures = 0;
    std::uint32_t groups = 0;
    std::array<std::uint32_t, 4> pictureCounts{};  // I, P, B, D
    std::array<std::uint32_t, 4> pictureSizes{};   // totals while scanning, averages afterwards
    std::uint32_t horizontalSize = 0;
    std::uint32_t verticalSize = 0;
    std::uint32_t aspectRatioCode = 0;
    std::uint32_t frameRateCode = 0;
    std::uint32_t bitRate = 0;               // units of 400 bit/s; 0 for a variable rate
    std::uint32_t computedAverageRate = 0;   // units of 400 bit/s
    std::uint32_t computedMaximumRate = 0;   // units of 400 bit/s
    std::uint32_t vbvBufferSize = 0;
    std::uint32_t constrainedParametersFlag = 0;
    std::uint32_t pulldown = 0;              // 0 none, 1 2:3, 2 3:2 (as detected)
    std::uint32_t sequenceHeaderLength = 0;
    std::array<std::uint8_t, kSequenceHeaderCopySize> sequenceHeader{};
    Timestamp endTime;
};

struct AudioStreamInfo {
    double streamLength = 0;
    std::uint32_t syncWords = 0;
    std::uint32_t framesWithoutPadding = 0;
    std::uint32_t framesWithPadding = 0;
    std::uint32_t frameSizeWithoutPadding = 0;
    std::uint32_t frameSizeWithPadding = 0;
    std::uint32_t layer = 0;          // 0 for AC-3, else the 2-bit layer field (2 = Layer II)
    std::uint32_t protectionBit = 0;
    std::uint32_t bitRateIndex = 0;   // AC-3: the bit rate in kbit/s
    std::uint32_t samplingFrequencyIndex = 0;  // AC-3: the sample rate code
    std::uint32_t mode = 0;
    std::uint32_t modeExtension = 0;
    std::uint32_t copyright = 0;
    std::uint32_t originalCopy = 0;
    std::uint32_t emphasis = 0;

    bool IsAc3() const { return layer == 0; }
};

}  // namespace vantorm
