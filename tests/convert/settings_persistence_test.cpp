#include <gtest/gtest.h>

#include <fstream>

#include "convert/settings_persistence.h"
#include "tests/support/test_support.h"

namespace vantorm {
namespace {

void WriteText(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

TEST(SettingsPersistence, FirstRunWithoutAStoreGivesZeros) {
    test::TempDir dir;
    SettingsStore store(dir / "none" / "settings.json");
    ConvertItem defaults;
    defaults.settings.width = 99;
    GeneralSettings general;
    general.shutdownAfterDone = 1;
    general.failurePolicy = FailurePolicy::Continue;
    general.outputFolder = "/somewhere/";
    LoadSettings(store, defaults, general);
    LoadOutputFolder(store, general);
    EXPECT_EQ(defaults.settings, ConvertSettings{});
    EXPECT_EQ(general, GeneralSettings{});
}

TEST(SettingsPersistence, RoundTripsEveryValueAndKeepsOtherKeys) {
    test::TempDir dir;
    const auto file = dir / "cfg" / "settings.json";
    WriteText(file, R"({"Other\\Key": {"Keep": 5}})");
    SettingsStore store(file);
    ConvertItem defaults;
    ConvertSettings& s = defaults.settings;
    s = {352, 288, 25, 1, 0x44495658u, 1150, 1, 700, 44100, 1, 224, AudioType::Wave};
    GeneralSettings general{dir.Path().string() + "/", 1, 1, FailurePolicy::StopRemaining};
    ASSERT_TRUE(SaveSettings(store, defaults, general));
    ASSERT_TRUE(SaveOutputFolder(store, general));

    ConvertItem loaded;
    GeneralSettings loadedGeneral;
    LoadSettings(store, loaded, loadedGeneral);
    LoadOutputFolder(store, loadedGeneral);
    EXPECT_EQ(loaded.settings, s);
    EXPECT_EQ(loadedGeneral, general);
    const auto other = store.ReadKey("Other\\Key");
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(std::get<std::uint32_t>(other->at("Keep")), 5u);
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(file.parent_path())) ++files;
    EXPECT_EQ(files, 1) << "no temporary file is left behind";
}

TEST(SettingsPersistence, MistypedValuesStayZeroAndMasksApply) {
    test::TempDir dir;
    const auto file = dir / "settings.json";
    WriteText(file, R"({"Software\\Brennic\\Vantorm\\Settings": {
        "Width": "352", "Height": 288, "Rate": -5, "Scale": 4294967296, "Bitrate": 1.5,
        "AudioMode": 2, "AudioType": 3, "AudioBitrate": 65760, "OperatorWhenFailed": 1}})");
    SettingsStore store(file);
    ConvertItem defaults;
    GeneralSettings general;
    LoadSettings(store, defaults, general);
    EXPECT_EQ(defaults.settings.width, 0) << "a string where a number belongs";
    EXPECT_EQ(defaults.settings.height, 288) << "the other values are still read";
    EXPECT_EQ(defaults.settings.rate, 0);
    EXPECT_EQ(defaults.settings.scale, 0) << "wider than 32 bits";
    EXPECT_EQ(defaults.settings.videoKbps, 0);
    EXPECT_EQ(defaults.settings.audioMode, 0) << "bit 0 only: 2 is stereo";
    EXPECT_EQ(defaults.settings.audioType, AudioType::Wave) << "bit 0 only: 3 is Wave";
    EXPECT_EQ(defaults.settings.audioKbps, 224) << "low 16 bits";
    EXPECT_EQ(general.failurePolicy, FailurePolicy::Continue);
}

TEST(SettingsPersistence, OutputFolderGetsItsSeparatorAndIsDroppedWhenGone) {
    test::TempDir dir;
    const auto file = dir / "settings.json";
    std::filesystem::create_directory(dir / "out");
    SettingsStore store(file);
    GeneralSettings general;
    struct Case {
        std::string stored;
        std::string expected;
    };
    const Case cases[] = {
        {(dir / "out").string(), (dir / "out").string() + "/"},
        {(dir / "out").string() + "/", (dir / "out").string() + "/"},
        {(dir / "removed").string(), ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        general.outputFolder = c.stored;
        ASSERT_TRUE(SaveOutputFolder(store, general));
        GeneralSettings loaded;
        LoadOutputFolder(store, loaded);
        EXPECT_EQ(loaded.outputFolder.string(), c.expected) << c.stored;
    }
}

TEST(SettingsPersistence, ACorruptStoreReadsAsMissingAndIsReplacedOnSave) {
    test::TempDir dir;
    const auto file = dir / "settings.json";
    WriteText(file, "{ not json");
    SettingsStore store(file);
    ConvertItem defaults;
    GeneralSettings general;
    general.deleteItemAfterDone = 1;
    LoadSettings(store, defaults, general);
    EXPECT_EQ(general.deleteItemAfterDone, 0u);
    defaults.settings.width = 720;
    ASSERT_TRUE(SaveSettings(store, defaults, general));
    ConvertItem loaded;
    LoadSettings(store, loaded, general);
    EXPECT_EQ(loaded.settings.width, 720);
}

TEST(SettingsStore, DefaultFileFollowsXdgConfigHome) {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    const std::string keep = saved != nullptr ? saved : "";
    setenv("XDG_CONFIG_HOME", "/tmp/cfg-test", 1);
    EXPECT_EQ(SettingsStore::DefaultFile(), "/tmp/cfg-test/vantorm/settings.json");
    if (saved != nullptr) setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace vantorm
