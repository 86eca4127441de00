#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantorm {

// One encoder option as the configuration keeps it.
struct CompressorOption {
    std::string name;
    std::string value;
    bool operator==(const CompressorOption&) const = default;
};
using OptionSet = std::vector<CompressorOption>;

// The configuration blob of a compressor: the text "vantorm-compressor-state 1 <FourCC>" and
// one "name=value" line per option. Names are letters, digits, '_' and '-'; values hold no
// line breaks.
struct CompressorState {
    std::uint32_t fourcc = 0;
    OptionSet options;
    bool operator==(const CompressorState&) const = default;
};

std::vector<std::uint8_t> EncodeCompressorState(const CompressorState& state);
// Empty when the bytes are not a well-formed blob.
std::optional<CompressorState> DecodeCompressorState(const std::uint8_t* data, std::size_t size);
// Parses "key=value:key=value"; empty pairs are skipped.
OptionSet ParseOptionList(const std::string& text);
bool IsValidOption(const CompressorOption& option);
// Sets name to value, adding it when absent.
void SetOption(OptionSet& options, const std::string& name, const std::string& value);

}  // namespace vantorm
