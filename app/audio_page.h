#pragma once

#include "app/settings_sheet.h"

class QComboBox;
class QRadioButton;

namespace vantorm {

// "Audio Settings": sampling rate, format, bit rate and mode. The lists follow the output type that
// the video page holds when this page is shown; VCD, SVCD and DVD fix some of the values.
class AudioPage : public SheetPage {
    Q_OBJECT
public:
    explicit AudioPage(QWidget* parent = nullptr);
    void Activate(SheetValues& values) override;
    bool Leave(SheetValues& values) override;

    QComboBox* SampleRate() const { return sampleRate_; }
    QComboBox* Format() const { return format_; }
    QComboBox* Bitrate() const { return bitrate_; }
    QRadioButton* Stereo() const { return stereo_; }
    QRadioButton* Mono() const { return mono_; }

private:
    void OnFormatChosen();
    void SetMode(bool mono, bool enabled);

    QComboBox* sampleRate_;
    QComboBox* format_;
    QComboBox* bitrate_;
    QRadioButton* stereo_;
    QRadioButton* mono_;
    bool monoFlag_ = false;
    bool activating_ = false;
};

}  // namespace vantorm
