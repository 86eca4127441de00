#pragma once

#include <string>

#include "cli/media_commands.h"

namespace vantorm {

// Loads the media subcommands' module from the executable's own folder (or the library folder
// beside it when installed), by its full path, so no search path decides which file runs. Once
// loaded it stays loaded until the process ends, as the subcommands it added hold its code.
class MediaModule {
public:
    MediaModule() = default;
    ~MediaModule();
    MediaModule(const MediaModule&) = delete;
    MediaModule& operator=(const MediaModule&) = delete;

    // The module's table, or null with Error() saying why.
    const MediaCommands* Load();
    const std::string& Error() const { return error_; }

private:
    void* handle_ = nullptr;
    std::string error_;
};

// Whether the subcommand named runs without the media module.
bool RunsWithoutMediaModule(const std::string& subcommand);

}  // namespace vantorm
