#include "cli/commands.h"

namespace vantorm {

// One line per subcommand, each defined in its own file; those of media, when there.
void AddCommands(CommandSet& commands, const MediaCommands* media) {
    if (media != nullptr) media->addConvert(commands);
    AddEncodeAudioCommand(commands);
    if (media != nullptr) {
        media->addProbe(commands);
        media->addCodecs(commands);
    }
    AddEncodeVideoCommand(commands);
    AddMuxCommand(commands);
}

}  // namespace vantorm
