#include "mux/temporary_file.h"

#include <cstdlib>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace vantorm {
namespace {

std::filesystem::path TemporaryDirectory() {
    std::error_code error;
    auto directory = std::filesystem::temp_directory_path(error);
    if (error || directory.empty()) return std::filesystem::current_path(error);
    return directory;
}

}  // namespace

bool TemporaryFile::Create(const std::string& prefix) {
    Remove();
    const std::string pattern = (TemporaryDirectory() / (prefix + "XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int descriptor = ::mkstemp(name.data());  // creates the file, so no other can take the name
    if (descriptor < 0) return false;
    ::close(descriptor);
    path_ = name.data();
    return true;
}

void TemporaryFile::Remove() {
    if (path_.empty()) return;
    std::error_code error;
    std::filesystem::remove(path_, error);
    path_.clear();
}

}  // namespace vantorm
