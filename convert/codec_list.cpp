#include "convert/codec_list.h"

namespace vantorm {

std::vector<CodecEntry> BuildCodecList(VideoCompressor& compressor) {
    CodecInfo info;
    std::size_t count = 0;
    compressor.RestartCodecList();
    while (compressor.NextCodec(info)) ++count;
    std::vector<CodecEntry> list;
    list.reserve(count);
    compressor.RestartCodecList();
    while (list.size() < count && compressor.NextCodec(info)) list.push_back({info.description, info.fourcc});
    return list;
}

}  // namespace vantorm
