#include "convert/settings_persistence.h"

#include <system_error>

namespace vantorm {
namespace {

std::uint32_t Number(const std::map<std::string, SettingsStore::Value>& values, const char* name) {
    const auto it = values.find(name);
    if (it == values.end()) return 0;
    const auto* number = std::get_if<std::uint32_t>(&it->second);
    return number != nullptr ? *number : 0;
}

}  // namespace

void LoadSettings(const SettingsStore& store, ConvertItem& defaults, GeneralSettings& general) {
    defaults = ConvertItem{};
    const auto values = store.ReadKey(kSettingsKey);
    if (!values) {
        general.shutdownAfterDone = 0;
        general.deleteItemAfterDone = 0;
        general.failurePolicy = FailurePolicy::Prompt;
        return;
    }
    ConvertSettings& s = defaults.settings;
    s.width = static_cast<std::int32_t>(Number(*values, "Width"));
    s.height = static_cast<std::int32_t>(Number(*values, "Height"));
    s.codecFourcc = Number(*values, "FCCHandle");
    s.rate = static_cast<std::int32_t>(Number(*values, "Rate"));
    s.scale = static_cast<std::int32_t>(Number(*values, "Scale"));
    s.videoKbps = static_cast<std::int32_t>(Number(*values, "Bitrate"));
    s.reverse = Number(*values, "Reverse");
    s.fileSize = Number(*values, "File Size");
    s.audioSampleRate = Number(*values, "AudioSamplerate");
    s.audioKbps = static_cast<std::uint16_t>(Number(*values, "AudioBitrate") & 0xFFFF);
    s.audioType = static_cast<AudioType>(Number(*values, "AudioType") & 1);
    s.audioMode = static_cast<std::uint16_t>(Number(*values, "AudioMode") & 1);
    general.shutdownAfterDone = Number(*values, "ShutdownAfterDone");
    general.deleteItemAfterDone = Number(*values, "DeleteItemAfterDone");
    const std::uint32_t policy = Number(*values, "OperatorWhenFailed");
    // A policy number this program does not know is taken as the safe default, asking the user.
    general.failurePolicy = policy <= 2 ? static_cast<FailurePolicy>(policy) : FailurePolicy::Prompt;
}

void LoadOutputFolder(const SettingsStore& store, GeneralSettings& general) {
    general.outputFolder.clear();
    const auto values = store.ReadKey(kSettingsKey);
    if (!values) return;
    const auto it = values->find("Output Folder");
    if (it == values->end()) return;
    const auto* text = std::get_if<std::string>(&it->second);
    if (text == nullptr || text->empty()) return;
    std::string folder = *text;
    if (folder.back() != '/') folder.push_back('/');
    std::error_code error;
    if (!std::filesystem::exists(folder, error)) return;
    general.outputFolder = folder;
}

bool SaveSettings(const SettingsStore& store, const ConvertItem& defaults, const GeneralSettings& general) {
    const ConvertSettings& s = defaults.settings;
    return store.WriteValues(kSettingsKey, {
        {"Width", static_cast<std::uint32_t>(s.width)},
        {"Height", static_cast<std::uint32_t>(s.height)},
        {"FCCHandle", s.codecFourcc},
        {"Rate", static_cast<std::uint32_t>(s.rate)},
        {"Scale", static_cast<std::uint32_t>(s.scale)},
        {"Bitrate", static_cast<std::uint32_t>(s.videoKbps)},
        {"Reverse", s.reverse},
        {"File Size", s.fileSize},
        {"AudioSamplerate", s.audioSampleRate},
        {"AudioBitrate", static_cast<std::uint32_t>(s.audioKbps)},
        {"AudioType", static_cast<std::uint32_t>(s.audioType)},
        {"AudioMode", static_cast<std::uint32_t>(s.audioMode)},
        {"DeleteItemAfterDone", general.deleteItemAfterDone},
        {"ShutdownAfterDone", general.shutdownAfterDone},
        {"OperatorWhenFailed", static_cast<std::uint32_t>(general.failurePolicy)},
    });
}

bool SaveOutputFolder(const SettingsStore& store, const GeneralSettings& general) {
    return store.WriteValues(kSettingsKey, {{"Output Folder", general.outputFolder.string()}});
}

}  // namespace vantorm
