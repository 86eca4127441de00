#pragma once

#include "cli/command_set.h"

namespace vantorm {

// Adds every subcommand of vantorm-cli.
void AddCommands(CommandSet& commands);
void AddConvertCommand(CommandSet& commands);

void AddEncodeAudioCommand(CommandSet& commands);
void AddProbeCommand(CommandSet& commands);
void AddCodecsCommand(CommandSet& commands);
void AddEncodeVideoCommand(CommandSet& commands);
void AddMuxCommand(CommandSet& commands);

}  // namespace vantorm
