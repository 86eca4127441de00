#pragma once

#include <cstdio>
#include <memory>

namespace vantorm {

// A C file handle that closes itself.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace vantorm
