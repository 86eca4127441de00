#pragma once

#include "app/program_components.h"
#include "app/standard_compressor_catalog.h"

namespace vantorm {

// The components of a build without the media input and the conversion loops: every entry fails
// with a message, no compressor is listed. The MP3 library is still required, as the audio source
// would require it.
class StandInComponents : public ProgramComponents {
public:
    bool Create(ConvertContext& context, ConvertFrontEnd& frontEnd, PreviewTarget& preview) override;
    EntryConverter& Converter() override { return converter_; }
    std::vector<CodecEntry> EnumerateCodecs() override { return {}; }
    const CompressorCatalog& Compressors() const override { return catalog_; }

private:
    class UnavailableConverter : public EntryConverter {
    public:
        bool ConvertEntry(ConvertItem& item) override;
        ConvertContext* context = nullptr;
        ConvertFrontEnd* frontEnd = nullptr;
    };
    UnavailableConverter converter_;
    StandardCompressorCatalog catalog_;
};

}  // namespace vantorm
