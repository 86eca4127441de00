#pragma once

#include "cli/command_set.h"
#include "cli/media_commands.h"

namespace vantorm {

// Adds every subcommand of vantorm-cli; those of the media module only when it is given.
void AddCommands(CommandSet& commands, const MediaCommands* media);

// In the media module.
void AddConvertCommand(CommandSet& commands);
void AddProbeCommand(CommandSet& commands);
void AddCodecsCommand(CommandSet& commands);

// In the executable.
void AddEncodeAudioCommand(CommandSet& commands);
void AddEncodeVideoCommand(CommandSet& commands);
void AddMuxCommand(CommandSet& commands);

}  // namespace vantorm
