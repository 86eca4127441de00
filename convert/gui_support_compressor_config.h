#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vantorm {

// One setting that an installed video compressor offers for configuration.
struct CompressorOption {
    enum class Kind { Number, Choice, Toggle };
    std::string name;                  // the key kept in the configuration blob
    std::string label;                 // what the configuration dialog shows
    Kind kind = Kind::Number;
    std::int64_t minimum = 0;
    std::int64_t maximum = 0;
    std::int64_t defaultValue = 0;
    std::vector<std::string> choices;  // Kind::Choice: the value is the index
};

using CompressorValues = std::map<std::string, std::int64_t>;

// The option sets of the installed compressors, by four-character code.
class CompressorCatalog {
public:
    virtual ~CompressorCatalog() = default;
    // Empty when the compressor is unknown or offers nothing to configure.
    virtual std::vector<CompressorOption> OptionsOf(std::uint32_t fourcc) const = 0;
};

CompressorValues DefaultValues(const std::vector<CompressorOption>& options);

// The configuration blob: the compressor's code and one "name=value" line per option.
std::vector<std::uint8_t> EncodeCompressorState(std::uint32_t fourcc, const CompressorValues& values);
// The values of a blob made for this compressor; nullopt when the blob belongs to another
// compressor, names an option it does not offer, or holds a value out of range.
std::optional<CompressorValues> DecodeCompressorState(const std::vector<std::uint8_t>& blob, std::uint32_t fourcc,
                                                      const std::vector<CompressorOption>& options);

// The dialog that edits the values: the accepted values, or nullopt when cancelled.
using CompressorDialog =
    std::function<std::optional<CompressorValues>(const std::vector<CompressorOption>&, const CompressorValues&)>;

// "Config..." of the video settings page. A compressor with nothing to configure leaves the blob as
// it is. A blob that does not fit the compressor is discarded before the dialog opens. Accepting
// stores the dialog's values; cancelling keeps a fitting blob, and without one stores the defaults.
std::vector<std::uint8_t> ConfigureCompressor(const CompressorCatalog& catalog, std::uint32_t fourcc,
                                              const std::vector<std::uint8_t>& blob, const CompressorDialog& dialog);

}  // namespace vantorm
