#pragma once

#include <filesystem>
#include <memory>

#include "convert/records.h"

namespace vantorm {

// The output path of a new entry for the file `input` in list `type`. With an output folder that is
// not the input's own directory the output goes there; otherwise it goes next to the input, and an
// input that already has the output's extension gets it appended so that it is never overwritten.
std::filesystem::path MakeOutputPath(const std::filesystem::path& input, OutputType type,
                                     const std::filesystem::path& outputFolder);

// A new entry from the defaults record for the file `input` in list `type`.
std::unique_ptr<ConvertItem> MakeEntry(const ConvertItem& defaults, const std::filesystem::path& input,
                                       OutputType type, const GeneralSettings& general);

// Whether two paths name the same directory (also through another spelling or a link).
bool SameDirectory(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace vantorm
