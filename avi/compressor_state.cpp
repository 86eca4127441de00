#include "avi/compressor_state.h"

#include <algorithm>
#include <sstream>

#include "avi/fourcc.h"

namespace vantorm {
namespace {

constexpr const char* kHeader = "vantorm-compressor-state 1 ";

bool IsNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

bool IsValidOption(const CompressorOption& option) {
    return !option.name.empty() && std::all_of(option.name.begin(), option.name.end(), IsNameCharacter) &&
           option.value.find_first_of("\r\n") == std::string::npos;
}

std::vector<std::uint8_t> EncodeCompressorState(const CompressorState& state) {
    std::string text = kHeader + FourccString(state.fourcc) + "\n";
    for (const CompressorOption& option : state.options) text += option.name + "=" + option.value + "\n";
    return {text.begin(), text.end()};
}

std::optional<CompressorState> DecodeCompressorState(const std::uint8_t* data, std::size_t size) {
    if (data == nullptr) return std::nullopt;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string header = kHeader;
    if (text.size() < header.size() + 5 || text.compare(0, header.size(), header) != 0 ||
        text[header.size() + 4] != '\n')
        return std::nullopt;
    CompressorState state;
    for (int i = 0; i < 4; ++i)
        state.fourcc |= static_cast<std::uint32_t>(static_cast<unsigned char>(text[header.size() + static_cast<std::size_t>(i)])) << (8 * i);
    std::istringstream lines(text.substr(header.size() + 5));
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) return std::nullopt;
        CompressorOption option{line.substr(0, equals), line.substr(equals + 1)};
        if (!IsValidOption(option)) return std::nullopt;
        state.options.push_back(std::move(option));
    }
    if (!text.empty() && text.back() != '\n') return std::nullopt;
    return state;
}

OptionSet ParseOptionList(const std::string& text) {
    OptionSet options;
    std::istringstream pairs(text);
    std::string pair;
    while (std::getline(pairs, pair, ':')) {
        const std::size_t equals = pair.find('=');
        if (pair.empty() || equals == std::string::npos) continue;
        SetOption(options, pair.substr(0, equals), pair.substr(equals + 1));
    }
    return options;
}

void SetOption(OptionSet& options, const std::string& name, const std::string& value) {
    for (CompressorOption& option : options)
        if (option.name == name) {
            option.value = value;
            return;
        }
    options.push_back({name, value});
}

}  // namespace vantorm
