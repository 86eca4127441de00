// vantorm-cli: converts media files to MPEG and AVI from the command line, and reaches the
// encoders and the multiplexer directly.
#include <CLI/CLI.hpp>

#include "cli/command_set.h"
#include "cli/commands.h"

int main(int argc, char** argv) {
    CLI::App app{"Vantorm: converts media files to MPEG-1, VideoCD, MPEG-2, SuperVCD, DVD and AVI.",
                 "vantorm-cli"};
    app.set_version_flag("--version", std::string("vantorm-cli ") + VANTORM_VERSION);
    app.require_subcommand(0, 1);
    vantorm::CommandSet commands(app);
    vantorm::AddCommands(commands);
    return commands.Run(argc, argv);
}
