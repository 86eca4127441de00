#pragma once

#include "cli/command_set.h"

namespace vantorm {

// Adds every subcommand of vantorm-cli.
void AddCommands(CommandSet& commands);

void AddMuxCommand(CommandSet& commands);

}  // namespace vantorm
