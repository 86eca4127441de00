#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "avi/bitmap_info.h"
#include "avi/codec_catalog.h"
#include "avi/compressor_state.h"

struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace vantorm {

// An option a compressor offers for configuration.
struct OptionDescription {
    std::string name;
    std::string help;
};

// Edits a compressor's option set; false when the user cancels. The GUI shows it as a dialog.
class CompressorDialog {
public:
    virtual ~CompressorDialog() = default;
    virtual bool Edit(const CodecInfo& codec, const std::vector<OptionDescription>& available, OptionSet& options) = 0;
};

// One compressor opened for sequential compression of 32-bit RGB pictures (the frame layout of
// the media reader), served by a libavcodec encoder; also lists the usable compressors.
class VideoCompressor {
public:
    // The size of the test picture a compressor must accept to be listed.
    static constexpr int kProbeWidth = 352;
    static constexpr int kProbeHeight = 288;

    explicit VideoCompressor(std::span<const CatalogEntry> catalog = DefaultCodecCatalog());
    ~VideoCompressor();
    VideoCompressor(const VideoCompressor&) = delete;
    VideoCompressor& operator=(const VideoCompressor&) = delete;

    // From the list position on: the next compressor whose encoder is present, opens and
    // compresses a 352×288 picture; the position moves past it. False when there is no more.
    bool NextCodec(CodecInfo& info);
    void RestartCodecList() { listPosition_ = -1; }

    bool Open(std::uint32_t fourcc);
    void Close();
    bool IsOpen() const { return entry_ != nullptr; }
    // The configuration blobs of the open compressor: its default and its current one.
    std::vector<std::uint8_t> DefaultState() const;
    std::vector<std::uint8_t> State() const;
    // Loads a blob made for the open compressor whose options it accepts.
    bool SetState(const std::uint8_t* data, std::size_t size);
    // Lets the dialog edit the compressor's options, starting from state when apply is set, and
    // writes the result to state. Cancelled: with apply, state stays as it was; without, state
    // becomes the default.
    static bool Configure(std::uint32_t fourcc, std::vector<std::uint8_t>& state, bool apply, CompressorDialog& dialog,
                          std::span<const CatalogEntry> catalog = DefaultCodecCatalog());
    std::vector<OptionDescription> AvailableOptions() const;
    // There is no quality scale in these encoders.
    int DefaultQuality() const { return -1; }
    // The picture rate the encoder's rate control works with; 25/1 unless set.
    void SetFrameRate(std::uint32_t rate, std::uint32_t scale);

    // The input must be 32-bit uncompressed RGB, 1 plane, of a size the encoder takes.
    bool SetInputFormat(const BitmapInfoHeader& input);
    bool GetOutputFormat(VideoFormat& output) const;
    bool StartSequence();
    // Compresses the next picture; size is the compressed size (0 when the encoder gives
    // nothing for it). Fails when the result does not fit in capacity.
    bool CompressFrame(const std::uint8_t* frame, std::uint8_t* output, std::size_t capacity, std::size_t& size,
                       bool& keyFrame);
    void EndSequence();

private:
    void FreeEncoder();

    std::span<const CatalogEntry> catalog_;
    int listPosition_ = -1;
    const CatalogEntry* entry_ = nullptr;
    const AVCodec* codec_ = nullptr;
    OptionSet options_;
    std::uint32_t rate_ = 25;
    std::uint32_t scale_ = 1;
    BitmapInfoHeader input_;
    AVCodecContext* encoder_ = nullptr;
    SwsContext* converter_ = nullptr;
    AVFrame* picture_ = nullptr;
    AVPacket* packet_ = nullptr;
    bool sequenceStarted_ = false;
    std::int64_t frameIndex_ = 0;
};

// Every compressor NextCodec lists, in catalog order.
std::vector<CodecInfo> ListCodecs(std::span<const CatalogEntry> catalog = DefaultCodecCatalog());

}  // namespace vantorm
