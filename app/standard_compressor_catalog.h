#pragma once

#include "convert/gui_support_compressor_config.h"

namespace vantorm {

// The settings every compressor takes: rate control by bit rate or by quality, and the key-frame
// interval; lossless compressors offer the key-frame interval only, H.264 also its speed preset.
class StandardCompressorCatalog : public CompressorCatalog {
public:
    std::vector<CompressorOption> OptionsOf(std::uint32_t fourcc) const override;
};

}  // namespace vantorm
