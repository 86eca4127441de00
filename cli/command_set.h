#pragma once

#include <functional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace vantorm {

// The subcommands of vantorm-cli. Each subcommand file adds itself with Add and gets the body
// that runs when it is chosen; the body returns the process exit code.
class CommandSet {
public:
    explicit CommandSet(CLI::App& app) : app_(app) {}

    CLI::App& Add(const std::string& name, const std::string& description, std::function<int()> body);
    // Parses the arguments and runs the chosen subcommand: 0 for --help and --version, 2 on a
    // usage error (an unknown subcommand or option included), else the subcommand's exit code.
    int Run(int argc, char** argv);

private:
    struct Entry {
        CLI::App* app;
        std::function<int()> body;
    };
    CLI::App& app_;
    std::vector<Entry> entries_;
};

// Exit code of a usage error.
inline constexpr int kUsageError = 2;

}  // namespace vantorm
