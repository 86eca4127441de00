#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace vantorm {

// A per-user settings store of keys holding named values, each a 32-bit number or a string, kept in
// one JSON file. Writes go to a temporary file that replaces the old one, so a crash never leaves a
// half-written store.
class SettingsStore {
public:
    using Value = std::variant<std::uint32_t, std::string>;

    explicit SettingsStore(std::filesystem::path file) : file_(std::move(file)) {}

    // $XDG_CONFIG_HOME/vantorm/settings.json, with ~/.config when the variable is unset.
    static std::filesystem::path DefaultFile();

    const std::filesystem::path& File() const { return file_; }

    // The values of a key; nullopt when the key does not exist or the store cannot be read.
    std::optional<std::map<std::string, Value>> ReadKey(const std::string& key) const;
    // Creates or updates the key with these values, keeping every other key and value.
    bool WriteValues(const std::string& key, const std::map<std::string, Value>& values) const;

private:
    std::filesystem::path file_;
};

}  // namespace vantorm
