#pragma once

#include "app/settings_sheet.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QPushButton;
class QStackedWidget;

namespace vantorm {

// "Video Settings": output type, picture size, frame rate, reverse, and either the AVI compressor
// or the MPEG file size and bit rate, whichever the type uses.
class VideoPage : public SheetPage {
    Q_OBJECT
public:
    using Configurator = std::function<bool(std::uint32_t, std::vector<std::uint8_t>&, QWidget*)>;
    VideoPage(bool typeEditable, const std::vector<CodecEntry>* codecs, Configurator configure,
              QWidget* parent = nullptr);
    void Activate(SheetValues& values) override;
    bool Leave(SheetValues& values) override;

    QComboBox* Type() const { return type_; }
    QComboBox* Width() const { return width_; }
    QComboBox* Height() const { return height_; }
    QComboBox* Rate() const { return rate_; }
    QCheckBox* Reverse() const { return reverse_; }
    QComboBox* Codec() const { return codec_; }
    QPushButton* Config() const { return config_; }
    QComboBox* FileSize() const { return fileSize_; }
    QComboBox* Bitrate() const { return bitrate_; }
    QGroupBox* CodecGroup() const { return codecGroup_; }
    QGroupBox* OutputGroup() const { return outputGroup_; }
    const std::vector<std::uint8_t>& Blob() const { return blob_; }

private:
    void ShowControlsForType();
    void OnCodecChosen();
    void Configure();

    const std::vector<CodecEntry>* codecs_;
    Configurator configure_;
    bool typeEditable_;
    QComboBox* type_;
    QComboBox* width_;
    QComboBox* height_;
    QComboBox* rate_;
    QCheckBox* reverse_;
    QStackedWidget* typeControls_;
    QGroupBox* codecGroup_;
    QComboBox* codec_;
    QPushButton* config_;
    QGroupBox* outputGroup_;
    QComboBox* fileSize_;
    QComboBox* bitrate_;
    std::vector<std::uint8_t> blob_;
    bool loaded_ = false;
};

// Whether two four-character codes are equal, ignoring case.
bool SameFourcc(std::uint32_t a, std::uint32_t b);

}  // namespace vantorm
