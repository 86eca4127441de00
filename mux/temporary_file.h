#pragma once

#include <filesystem>
#include <string>

namespace vantorm {

// A uniquely named file created in the temporary directory (the current directory when none is
// set) and removed again when the object goes, on every way out.
class TemporaryFile {
public:
    TemporaryFile() = default;
    ~TemporaryFile() { Remove(); }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Creates an empty file named after the prefix; false when none can be made.
    bool Create(const std::string& prefix);
    void Remove();
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace vantorm
