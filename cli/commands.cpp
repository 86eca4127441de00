#include "cli/commands.h"

namespace vantorm {

// One line per subcommand, each defined in its own file.
void AddCommands(CommandSet& commands) {
    AddConvertCommand(commands);
    AddEncodeAudioCommand(commands);
    AddProbeCommand(commands);
    AddCodecsCommand(commands);
    AddEncodeVideoCommand(commands);
    AddMuxCommand(commands);
}

}  // namespace vantorm
