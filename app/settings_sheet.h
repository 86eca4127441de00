#pragma once

#include <QDialog>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

#include "convert/records.h"

class QTabWidget;

namespace vantorm {

// What the settings sheets edit: a copy, taken back only when the sheet is accepted.
struct SheetValues {
    OutputType type = OutputType::AVI;
    ConvertSettings settings;
    GeneralSettings general;
    std::vector<std::uint8_t> codecBlob;  // the chosen compressor's configuration; empty when none
};

// One page of a settings sheet. Activate runs whenever the page becomes the current one; Leave
// takes the page's values and may refuse, keeping the page open.
class SheetPage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void Activate(SheetValues& values) = 0;
    virtual bool Leave(SheetValues& values) = 0;
};

class GeneralPage;
class VideoPage;
class AudioPage;

struct SheetSetup {
    QString title;
    bool withGeneralPage = true;
    bool typeEditable = true;
    bool openOnGeneralPage = false;
    const std::vector<CodecEntry>* codecs = nullptr;
    // "Config...": edits the chosen compressor's configuration blob; false when that failed.
    std::function<bool(std::uint32_t fourcc, std::vector<std::uint8_t>& blob, QWidget* parent)> configureCompressor;
};

// "Settings" (General, Video, Audio) or "Settings for <file>" (Video, Audio).
class SettingsSheet : public QDialog {
    Q_OBJECT
public:
    SettingsSheet(const SheetSetup& setup, SheetValues values, QWidget* parent = nullptr);

    const SheetValues& Values() const { return values_; }
    QTabWidget* Tabs() const { return tabs_; }
    GeneralPage* General() const { return general_; }
    VideoPage* Video() const { return video_; }
    AudioPage* Audio() const { return audio_; }

    void accept() override;

private:
    void OnPageChanged(int index);

    SheetValues values_;
    QTabWidget* tabs_;
    GeneralPage* general_ = nullptr;
    VideoPage* video_ = nullptr;
    AudioPage* audio_ = nullptr;
    std::vector<SheetPage*> pages_;
    int current_ = -1;
    bool switching_ = false;
};

}  // namespace vantorm
