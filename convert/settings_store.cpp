#include "convert/settings_store.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

namespace vantorm {
namespace {

using Json = nlohmann::json;

std::optional<Json> ReadDocument(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    Json document = Json::parse(in, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded() || !document.is_object()) return std::nullopt;
    return document;
}

// Writes the text beside the file under a unique name, then moves it over the file.
bool ReplaceFile(const std::filesystem::path& file, const std::string& text) {
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    std::string temporary = (file.parent_path() / (file.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(temporary.data());
    if (fd < 0) return false;
    bool ok = true;
    std::size_t done = 0;
    while (ok && done < text.size()) {
        const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote <= 0) ok = false;
        else done += static_cast<std::size_t>(wrote);
    }
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    if (ok) ok = std::rename(temporary.c_str(), file.c_str()) == 0;
    if (!ok) std::filesystem::remove(temporary, error);
    return ok;
}

}  // namespace

std::filesystem::path SettingsStore::DefaultFile() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path base;
    if (config != nullptr && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home != nullptr ? home : ".") / ".config";
    }
    return base / "vantorm" / "settings.json";
}

std::optional<std::map<std::string, SettingsStore::Value>> SettingsStore::ReadKey(const std::string& key) const {
    const auto document = ReadDocument(file_);
    if (!document) return std::nullopt;
    const auto it = document->find(key);
    if (it == document->end() || !it->is_object()) return std::nullopt;
    std::map<std::string, Value> values;
    for (const auto& [name, value] : it->items()) {
        if (value.is_number_unsigned() && value.get<std::uint64_t>() <= 0xFFFFFFFFull)
            values[name] = static_cast<std::uint32_t>(value.get<std::uint64_t>());
        else if (value.is_string())
            values[name] = value.get<std::string>();
        // Anything else is neither a 32-bit number nor a string: it reads as missing.
    }
    return values;
}

bool SettingsStore::WriteValues(const std::string& key, const std::map<std::string, Value>& values) const {
    Json document = ReadDocument(file_).value_or(Json::object());
    Json& entry = document[key];
    if (!entry.is_object()) entry = Json::object();
    for (const auto& [name, value] : values) {
        if (const auto* number = std::get_if<std::uint32_t>(&value))
            entry[name] = *number;
        else
            entry[name] = std::get<std::string>(value);
    }
    return ReplaceFile(file_, document.dump(2) + "\n");
}

}  // namespace vantorm
