#include "app/audio_page.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>

#include "app/settings_text.h"

namespace vantorm {
namespace {

void SelectText(QComboBox* box, const QString& text) {
    const int index = box->findText(text);
    box->setCurrentIndex(index >= 0 ? index : 0);
}

}  // namespace

AudioPage::AudioPage(QWidget* parent) : SheetPage(parent) {
    setWindowTitle("Audio Settings");
    auto* layout = new QGridLayout(this);

    auto* rateGroup = new QGroupBox("Audio SampleRate", this);
    auto* rateForm = new QFormLayout(rateGroup);
    sampleRate_ = new QComboBox(rateGroup);
    rateForm->addRow("Sample&Rate:", sampleRate_);
    layout->addWidget(rateGroup, 0, 0);

    auto* formatGroup = new QGroupBox("Audio Format", this);
    auto* formatForm = new QFormLayout(formatGroup);
    format_ = new QComboBox(formatGroup);
    format_->addItems({"Mp3", "Wave"});
    formatForm->addRow("&Format:", format_);
    layout->addWidget(formatGroup, 0, 1);

    auto* bitrateGroup = new QGroupBox("Audio Bitrate", this);
    auto* bitrateForm = new QFormLayout(bitrateGroup);
    bitrate_ = new QComboBox(bitrateGroup);
    bitrate_->addItems({"Auto", "32", "48", "56", "64", "80", "96", "112", "128", "160", "192", "224", "256", "320"});
    bitrateForm->addRow("&Bitrate:", bitrate_);
    layout->addWidget(bitrateGroup, 1, 0);

    auto* modeGroup = new QGroupBox("Audio Mode", this);
    auto* modeRow = new QHBoxLayout(modeGroup);
    stereo_ = new QRadioButton("&Stereo", modeGroup);
    mono_ = new QRadioButton("&Mono", modeGroup);
    modeRow->addWidget(stereo_);
    modeRow->addWidget(mono_);
    layout->addWidget(modeGroup, 1, 1);
    layout->setRowStretch(2, 1);

    connect(format_, &QComboBox::currentIndexChanged, this, &AudioPage::OnFormatChosen);
}

void AudioPage::SetMode(bool mono, bool enabled) {
    stereo_->setChecked(!mono);
    mono_->setChecked(mono);
    stereo_->setEnabled(enabled);
    mono_->setEnabled(enabled);
}

void AudioPage::Activate(SheetValues& values) {
    const ConvertSettings& s = values.settings;
    const OutputType type = values.type;
    const bool mpeg = IsMpegType(type);
    monoFlag_ = (s.audioMode & 1) != 0;
    activating_ = true;
    sampleRate_->clear();
    sampleRate_->setEnabled(true);
    if (mpeg) {
        sampleRate_->addItems({"Auto", "32000", "44100", "48000"});
        if (format_->count() < 3) format_->addItem("Mp2");
        format_->setCurrentIndex(2);
        format_->setEnabled(false);
    } else {
        sampleRate_->addItems({"Auto", "8000", "11025", "12000", "16000", "22050", "24000", "32000", "44100", "48000"});
        while (format_->count() > 2) format_->removeItem(2);
        format_->setEnabled(true);
        format_->setCurrentIndex(s.audioType == AudioType::Wave ? 1 : 0);
    }
    SelectText(sampleRate_, QString::fromStdString(CountText(s.audioSampleRate, "Auto")));
    if (mpeg || format_->currentIndex() == 0) {
        SelectText(bitrate_, QString::fromStdString(CountText(s.audioKbps, "Auto")));
        bitrate_->setEnabled(true);
        SetMode(false, false);
    } else {
        SelectText(bitrate_, "Auto");
        bitrate_->setEnabled(false);
        SetMode(monoFlag_, true);
    }
    switch (type) {
    case OutputType::VCD:
        SelectText(sampleRate_, "44100");
        sampleRate_->setEnabled(false);
        SelectText(bitrate_, "224");
        bitrate_->setEnabled(false);
        break;
    case OutputType::SVCD:
        SelectText(sampleRate_, "44100");
        sampleRate_->setEnabled(false);
        break;
    case OutputType::DVD:
        SelectText(sampleRate_, "48000");
        sampleRate_->setEnabled(false);
        break;
    default: break;
    }
    activating_ = false;
}

void AudioPage::OnFormatChosen() {
    if (activating_ || !format_->isEnabled()) return;
    if (format_->currentIndex() == 1) {  // Wave
        SetMode(monoFlag_, true);
        SelectText(bitrate_, "Auto");
        bitrate_->setEnabled(false);
    } else {
        SetMode(false, false);
        bitrate_->setEnabled(true);
    }
}

bool AudioPage::Leave(SheetValues& values) {
    ConvertSettings& s = values.settings;
    s.audioSampleRate = static_cast<std::uint32_t>(ReadCount(sampleRate_->currentText().toStdString()));
    s.audioKbps = static_cast<std::uint16_t>(ReadCount(bitrate_->currentText().toStdString()));
    s.audioType = static_cast<AudioType>((format_->currentIndex() < 0 ? 0 : format_->currentIndex()) % 2);
    s.audioMode = stereo_->isChecked() ? 0 : 1;
    return true;
}

}  // namespace vantorm
