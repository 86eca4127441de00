#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vantorm {

// The output types; the value is also the index of the list's tab.
enum class OutputType : std::uint32_t { AVI = 0, MPEG1 = 1, VCD = 2, MPEG2 = 3, DVD = 4, SVCD = 5 };
inline constexpr int kOutputTypeCount = 6;
inline constexpr int kPreviewTabIndex = 6;

enum class ItemStatus : std::uint32_t { Idle = 0, Queueing = 1, Converting = 2, Completed = 3, Canceled = 4, Error = 5 };

// AVI output only: how the sound is written. MPEG output always takes PCM.
enum class AudioType : std::uint16_t { Mp3 = 0, Wave = 1 };

enum class FailurePolicy : std::uint32_t { Prompt = 0, Continue = 1, StopRemaining = 2 };

std::string_view TabText(OutputType type);            // "->AVI", "->MPEG1", ...
std::string_view OutputExtension(OutputType type);    // ".avi" or ".mpg"
std::string_view StatusText(ItemStatus status);       // the list's "Status" column
std::string_view FailurePolicyText(FailurePolicy policy);
bool IsMpegType(OutputType type);
// The MPEG job's format index (OutputType minus 1); -1 for AVI.
int MpegFormatIndex(OutputType type);

// The settings of one entry that the settings pages edit; 0 means automatic or the type's default.
struct ConvertSettings {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t rate = 0;                // frame rate numerator
    std::int32_t scale = 0;               // frame rate denominator
    std::uint32_t codecFourcc = 0;        // AVI: compressor; 0 = automatic choice
    std::int32_t videoKbps = 0;           // MPEG video bit rate
    std::uint32_t reverse = 0;            // nonzero: pictures flipped top to bottom
    std::uint32_t fileSize = 0;           // MPEG: the File Size box; 0 = "INFINITE"
    std::uint32_t audioSampleRate = 0;    // Hz
    std::uint16_t audioMode = 0;          // set by the user: 1 mono, 0 stereo; resolved: channel count
    std::uint16_t audioKbps = 0;
    AudioType audioType = AudioType::Mp3;

    bool operator==(const ConvertSettings&) const = default;
};

// One entry of a convert list.
struct ConvertItem {
    std::filesystem::path inputPath;
    std::filesystem::path outputPath;
    OutputType outputType = OutputType::AVI;
    ItemStatus status = ItemStatus::Idle;
    ConvertSettings settings;
};

struct GeneralSettings {
    std::filesystem::path outputFolder;   // ends in a separator; empty = next to each input
    std::uint32_t deleteItemAfterDone = 0;
    std::uint32_t shutdownAfterDone = 0;
    FailurePolicy failurePolicy = FailurePolicy::Prompt;

    bool operator==(const GeneralSettings&) const = default;
};

// An installed video compressor.
struct CodecEntry {
    std::string description;
    std::uint32_t fourcc = 0;
};

constexpr std::uint32_t MakeFourcc(char a, char b, char c, char d) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24);
}
std::string FourccText(std::uint32_t fourcc);

}  // namespace vantorm
