#include "app/conversion_components.h"

#include "convert/codec_list.h"

namespace vantorm {

bool ConversionComponents::Create(ConvertContext& context, ConvertFrontEnd& frontEnd, PreviewTarget& preview) {
    auto conversion = std::make_unique<EntryConversion>(context, frontEnd, &preview, mp3Library_);
    if (!conversion->Create()) return false;
    conversion_ = std::move(conversion);
    return true;
}

std::vector<CodecEntry> ConversionComponents::EnumerateCodecs() {
    VideoCompressor compressor;
    return BuildCodecList(compressor);
}

}  // namespace vantorm
