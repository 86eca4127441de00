// vantorm-cli: converts media files to MPEG and AVI from the command line, and reaches the
// encoders and the multiplexer directly.
#include <CLI/CLI.hpp>

#include <iostream>
#include <string>

#include "cli/command_set.h"
#include "cli/commands.h"
#include "cli/huge_pages.h"
#include "cli/media_module.h"

int main(int argc, char** argv) {
    vantorm::PreferHugePagesForLargeBuffers();
    CLI::App app{"Vantorm: converts media files to MPEG-1, VideoCD, MPEG-2, SuperVCD, DVD and AVI.",
                 "vantorm-cli"};
    app.set_version_flag("--version", std::string("vantorm-cli ") + VANTORM_VERSION);
    app.require_subcommand(0, 1);
    // The encoders' own subcommands start without the media module; everything else (the media
    // subcommands, the full help, a misspelt name) loads it.
    const std::string subcommand = argc > 1 ? argv[1] : "";
    vantorm::MediaModule module;
    const vantorm::MediaCommands* media = nullptr;
    if (!vantorm::RunsWithoutMediaModule(subcommand)) {
        media = module.Load();
        if (media == nullptr) std::cerr << "vantorm-cli: " << module.Error() << "\n";
    }
    vantorm::CommandSet commands(app);
    vantorm::AddCommands(commands, media);
    return commands.Run(argc, argv);
}
