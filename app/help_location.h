#pragma once

#include <filesystem>

namespace vantorm {

// The first help page installed with the program in `programFolder`: share/vantorm/help beside the
// program's bin folder (installed or in the build tree). Empty when it is not there.
std::filesystem::path FindHelpIndex(const std::filesystem::path& programFolder);

}  // namespace vantorm
