#pragma once

#include <QString>
#include <filesystem>
#include <functional>

#include "app/program_components.h"
#include "convert/front_end.h"

namespace vantorm {

// What the windows are given from outside, so that tests can stand in for each part.
struct ProgramEnvironment {
    std::filesystem::path settingsFile;                // the per-user settings store
    ProgramComponents* components = nullptr;
    SystemShutdown* shutdown = nullptr;
    std::function<bool(const QString&)> openAddress;   // web pages, mail addresses, help pages
    std::filesystem::path helpIndex;                   // the help's first page; empty when not installed
};

}  // namespace vantorm
