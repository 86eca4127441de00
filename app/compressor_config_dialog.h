#pragma once

#include <QDialog>
#include <vector>

#include "avi/video_compressor.h"

class QComboBox;
class QRadioButton;
class QSpinBox;
class QTableWidget;

namespace vantorm {

// A compressor's configuration: rate control by bit rate or by a fixed quantiser, the key-frame
// interval, and any other option the encoder offers, by name and value.
class CompressorConfigDialog : public QDialog {
    Q_OBJECT
public:
    CompressorConfigDialog(const CodecInfo& codec, const std::vector<OptionDescription>& available,
                           const OptionSet& options, QWidget* parent = nullptr);
    OptionSet Options() const;

    QRadioButton* ByBitrate() const { return byBitrate_; }
    QRadioButton* ByQuality() const { return byQuality_; }
    QSpinBox* Bitrate() const { return bitrate_; }
    QSpinBox* Quality() const { return quality_; }
    QSpinBox* KeyInterval() const { return keyInterval_; }
    QTableWidget* Others() const { return others_; }
    QComboBox* Available() const { return available_; }
    // Adds the option chosen in the list of those the encoder offers.
    void AddChosenOption();

private:
    void AddRow(const QString& name, const QString& value);
    void ShowRateControl();

    QRadioButton* byBitrate_;
    QRadioButton* byQuality_;
    QSpinBox* bitrate_;
    QSpinBox* quality_;
    QSpinBox* keyInterval_;
    QTableWidget* others_;
    QComboBox* available_;
};

// The dialog as the compressor's configuration asks for it.
class QtCompressorDialog : public CompressorDialog {
public:
    explicit QtCompressorDialog(QWidget* parent) : parent_(parent) {}
    bool Edit(const CodecInfo& codec, const std::vector<OptionDescription>& available, OptionSet& options) override;

private:
    QWidget* parent_;
};

}  // namespace vantorm
