#pragma once

#include <cstdint>
#include <vector>

#include "app/preview_target.h"
#include "avi/video_compressor.h"
#include "convert/convert_context.h"
#include "convert/entry_converter.h"
#include "convert/front_end.h"

namespace vantorm {

// The parts of the program below the windows: the entry converter with its media reader and
// audio source, and the installed compressors.
class ProgramComponents {
public:
    virtual ~ProgramComponents() = default;
    // Creates the media reader, which paints into `preview`, and the audio source; false when
    // either cannot be made (for example without the MP3 library).
    virtual bool Create(ConvertContext& context, ConvertFrontEnd& frontEnd, PreviewTarget& preview) = 0;
    // The converter of entries; null until Create has run.
    virtual EntryConverter* Converter() = 0;
    // Closes the reader and the audio source.
    virtual void Close() {}
    // The compressors that take the program's pictures.
    virtual std::vector<CodecEntry> EnumerateCodecs() = 0;
    // "Config...": lets `dialog` edit the compressor's options, starting from `blob` when it was
    // made for this compressor, and leaves the resulting configuration in `blob`. False when the
    // compressor cannot be opened or refuses the edited options; `blob` is then unchanged.
    virtual bool ConfigureCompressor(std::uint32_t fourcc, std::vector<std::uint8_t>& blob,
                                     CompressorDialog& dialog) = 0;
};

// ConfigureCompressor over the installed compressors: a blob that does not fit the compressor is
// discarded first; cancelling keeps a fitting blob and otherwise gives the compressor's defaults.
bool ConfigureInstalledCompressor(std::uint32_t fourcc, std::vector<std::uint8_t>& blob, CompressorDialog& dialog);

}  // namespace vantorm
