#include "app/help_location.h"

#include <system_error>

namespace vantorm {

std::filesystem::path FindHelpIndex(const std::filesystem::path& programFolder) {
    for (const std::filesystem::path& candidate :
         {programFolder.parent_path() / "share" / "vantorm" / "help" / "index.html",
          programFolder / "help" / "index.html"}) {
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error)) return candidate.lexically_normal();
    }
    return {};
}

}  // namespace vantorm
