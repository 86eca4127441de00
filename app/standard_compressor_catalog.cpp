#include "app/standard_compressor_catalog.h"

#include <cctype>

#include "convert/records.h"

namespace vantorm {
namespace {

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::vector<CompressorOption> StandardCompressorCatalog::OptionsOf(std::uint32_t fourcc) const {
    if (fourcc == 0) return {};
    using Kind = CompressorOption::Kind;
    const std::string code = Upper(FourccText(fourcc));
    const CompressorOption keyInterval{"keyint", "&Key-frame interval (frames):", Kind::Number, 1, 1000, 250, {}};
    if (code == "HFYU" || code == "FFVH" || code == "FFV1") return {keyInterval};
    std::vector<CompressorOption> options{
        {"ratecontrol", "&Rate control:", Kind::Choice, 0, 1, 0, {"Bit rate", "Quality"}},
        {"bitrate", "&Bit rate (kbit/s):", Kind::Number, 16, 100000, 1500, {}},
        {"quality", "&Quality (1 best, 31 smallest):", Kind::Number, 1, 31, 4, {}},
        keyInterval,
    };
    if (code == "H264" || code == "X264" || code == "AVC1")
        options.push_back({"preset", "&Speed:", Kind::Choice, 0, 5, 2,
                           {"ultrafast", "veryfast", "medium", "slow", "slower", "veryslow"}});
    return options;
}

}  // namespace vantorm
