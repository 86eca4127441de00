#include "cli/media_module.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace vantorm {

// The module stays loaded until the process ends: the subcommands it added hold its code.
MediaModule::~MediaModule() = default;

const MediaCommands* MediaModule::Load() {
    std::error_code failure;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", failure);
    if (failure) {
        error_ = "cannot find the program's own folder: " + failure.message();
        return nullptr;
    }
    const std::filesystem::path folder = executable.parent_path();
    std::filesystem::path module = folder / kMediaModuleName;
    if (!std::filesystem::exists(module, failure)) module = folder / ".." / "lib" / "vantorm" / kMediaModuleName;
    handle_ = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* reason = dlerror();
        error_ = "cannot load " + module.string() + ": " + (reason != nullptr ? reason : "unknown error");
        return nullptr;
    }
    using Table = const MediaCommands* (*)();
    const auto table = reinterpret_cast<Table>(dlsym(handle_, kMediaCommandsSymbol));
    if (table == nullptr) {
        error_ = module.string() + " is not the media module of this program";
        return nullptr;
    }
    return table();
}

bool RunsWithoutMediaModule(const std::string& subcommand) {
    return subcommand == "encode-video" || subcommand == "encode-audio" || subcommand == "mux";
}

}  // namespace vantorm
