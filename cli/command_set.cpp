#include "cli/command_set.h"

#include <iostream>

namespace vantorm {

CLI::App& CommandSet::Add(const std::string& name, const std::string& description, std::function<int()> body) {
    CLI::App* sub = app_.add_subcommand(name, description);
    entries_.push_back({sub, std::move(body)});
    return *sub;
}

int CommandSet::Run(int argc, char** argv) {
    try {
        app_.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app_.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app_.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app_.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "vantorm-cli: " << e.what() << "\n\n" << app_.help();
        return kUsageError;
    }
    for (const Entry& entry : entries_)
        if (entry.app->parsed()) return entry.body();
    std::cerr << app_.help();
    return kUsageError;
}

}  // namespace vantorm
