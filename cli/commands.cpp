#include "cli/commands.h"

namespace vantorm {

// One line per subcommand, each defined in its own file.
void AddCommands(CommandSet& commands) {
    AddMuxCommand(commands);
}

}  // namespace vantorm
