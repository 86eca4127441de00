#include "convert/gui_support_compressor_config.h"

#include <charconv>
#include <string_view>

#include "convert/records.h"

namespace vantorm {
namespace {

const CompressorOption* FindOption(const std::vector<CompressorOption>& options, std::string_view name) {
    for (const CompressorOption& option : options)
        if (option.name == name) return &option;
    return nullptr;
}

}  // namespace

CompressorValues DefaultValues(const std::vector<CompressorOption>& options) {
    CompressorValues values;
    for (const CompressorOption& option : options) values[option.name] = option.defaultValue;
    return values;
}

std::vector<std::uint8_t> EncodeCompressorState(std::uint32_t fourcc, const CompressorValues& values) {
    std::string text = "fourcc=" + FourccText(fourcc) + "\n";
    for (const auto& [name, value] : values) text += name + "=" + std::to_string(value) + "\n";
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::optional<CompressorValues> DecodeCompressorState(const std::vector<std::uint8_t>& blob, std::uint32_t fourcc,
                                                      const std::vector<CompressorOption>& options) {
    const std::string text(blob.begin(), blob.end());
    std::string_view rest(text);
    CompressorValues values = DefaultValues(options);
    bool first = true;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        if (end == std::string_view::npos) return std::nullopt;
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) return std::nullopt;
        const std::string_view name = line.substr(0, equals);
        const std::string_view value = line.substr(equals + 1);
        if (first) {
            if (name != "fourcc" || value != FourccText(fourcc)) return std::nullopt;
            first = false;
            continue;
        }
        const CompressorOption* option = FindOption(options, name);
        if (option == nullptr) return std::nullopt;
        std::int64_t number = 0;
        const auto [end_ptr, error] = std::from_chars(value.data(), value.data() + value.size(), number);
        if (error != std::errc() || end_ptr != value.data() + value.size()) return std::nullopt;
        if (number < option->minimum || number > option->maximum) return std::nullopt;
        values[option->name] = number;
    }
    if (first) return std::nullopt;
    return values;
}

std::vector<std::uint8_t> ConfigureCompressor(const CompressorCatalog& catalog, std::uint32_t fourcc,
                                              const std::vector<std::uint8_t>& blob, const CompressorDialog& dialog) {
    const std::vector<CompressorOption> options = catalog.OptionsOf(fourcc);
    if (options.empty()) return blob;
    const std::optional<CompressorValues> saved =
        blob.empty() ? std::nullopt : DecodeCompressorState(blob, fourcc, options);
    const std::optional<CompressorValues> chosen = dialog(options, saved.value_or(DefaultValues(options)));
    if (chosen) return EncodeCompressorState(fourcc, *chosen);
    if (saved) return blob;
    return EncodeCompressorState(fourcc, DefaultValues(options));
}

}  // namespace vantorm
