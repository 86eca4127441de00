#include "app/program_components.h"

namespace vantorm {

bool ConfigureInstalledCompressor(std::uint32_t fourcc, std::vector<std::uint8_t>& blob, CompressorDialog& dialog) {
    std::vector<std::uint8_t> state = blob;
    bool apply = false;
    {
        VideoCompressor compressor;
        if (!compressor.Open(fourcc)) return false;
        apply = !state.empty() && compressor.SetState(state.data(), state.size());
    }
    if (!apply) state.clear();
    if (!VideoCompressor::Configure(fourcc, state, apply, dialog)) return false;
    blob = std::move(state);
    return true;
}

}  // namespace vantorm
