// The table of the media module's subcommands, which the executable looks up by name.
#include "cli/media_commands.h"

#include "cli/commands.h"

extern "C" __attribute__((visibility("default"))) const vantorm::MediaCommands* VantormMediaCommands() {
    static const vantorm::MediaCommands commands{&vantorm::AddConvertCommand, &vantorm::AddProbeCommand,
                                                 &vantorm::AddCodecsCommand};
    return &commands;
}
