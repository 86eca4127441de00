#pragma once

#include "cli/command_set.h"

namespace vantorm {

// The subcommands that read and write media through FFmpeg. They live in a module of their own,
// loaded only when one of them (or the full help) is asked for, so that the encoders' own
// subcommands start without loading FFmpeg and its many libraries.
struct MediaCommands {
    void (*addConvert)(CommandSet& commands);
    void (*addProbe)(CommandSet& commands);
    void (*addCodecs)(CommandSet& commands);
};

// The name of the function of the module that returns its table.
inline constexpr const char* kMediaCommandsSymbol = "VantormMediaCommands";
// The module's file name.
inline constexpr const char* kMediaModuleName = "vantorm-cli-media.so";

}  // namespace vantorm
