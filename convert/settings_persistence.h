#pragma once

#include "convert/records.h"
#include "convert/settings_store.h"

namespace vantorm {

// The key that holds Vantorm's settings.
inline constexpr const char* kSettingsKey = "Software\\Brennic\\Vantorm\\Settings";

// Fills the defaults record's settings and the policies; missing or mistyped values stay 0.
void LoadSettings(const SettingsStore& store, ConvertItem& defaults, GeneralSettings& general);
// Fills the output folder: ends in a separator, empty when unset or when the folder no longer exists.
void LoadOutputFolder(const SettingsStore& store, GeneralSettings& general);
// Writes the fifteen number values; failures are silent (false tells a caller that cares).
bool SaveSettings(const SettingsStore& store, const ConvertItem& defaults, const GeneralSettings& general);
bool SaveOutputFolder(const SettingsStore& store, const GeneralSettings& general);

}  // namespace vantorm
