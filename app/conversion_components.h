#pragma once

#include <memory>
#include <string>

#include "app/program_components.h"
#include "convert/entry_conversion.h"

namespace vantorm {

// The program's components: the entry conversion of the conversion control, over the media
// reader, the audio source and the installed compressors.
class ConversionComponents : public ProgramComponents {
public:
    explicit ConversionComponents(std::string mp3Library = "libmp3lame.so.0") : mp3Library_(std::move(mp3Library)) {}

    bool Create(ConvertContext& context, ConvertFrontEnd& frontEnd, PreviewTarget& preview) override;
    EntryConverter* Converter() override { return conversion_.get(); }
    void Close() override { conversion_.reset(); }
    std::vector<CodecEntry> EnumerateCodecs() override;
    bool ConfigureCompressor(std::uint32_t fourcc, std::vector<std::uint8_t>& blob, CompressorDialog& dialog) override {
        return ConfigureInstalledCompressor(fourcc, blob, dialog);
    }

private:
    std::string mp3Library_;
    std::unique_ptr<EntryConversion> conversion_;
};

}  // namespace vantorm
