#pragma once

#include <vector>

#include "app/preview_target.h"
#include "convert/convert_context.h"
#include "convert/entry_converter.h"
#include "convert/front_end.h"
#include "convert/gui_support_compressor_config.h"

namespace vantorm {

// The parts of the program below the windows: the media reader and the audio source behind the
// entry converter, the installed compressors and their option sets.
class ProgramComponents {
public:
    virtual ~ProgramComponents() = default;
    // Creates the media reader, which paints into `preview`, and the audio source; false when
    // either cannot be made (for example without the MP3 library).
    virtual bool Create(ConvertContext& context, ConvertFrontEnd& frontEnd, PreviewTarget& preview) = 0;
    // Closes the reader and the audio source.
    virtual void Close() {}
    // Valid from construction on: the worker is started before Create.
    virtual EntryConverter& Converter() = 0;
    // The compressors that accept the program's pictures.
    virtual std::vector<CodecEntry> EnumerateCodecs() = 0;
    virtual const CompressorCatalog& Compressors() const = 0;
    // Whether the encoders show their own error messages.
    virtual void SetErrorDisplay(bool on) { (void)on; }
};

}  // namespace vantorm
