#pragma once

#include <QDialog>
#include <vector>

#include "convert/gui_support_compressor_config.h"

namespace vantorm {

// Edits a compressor's option set: a number box, a list or a check box per option.
class CompressorConfigDialog : public QDialog {
    Q_OBJECT
public:
    CompressorConfigDialog(const QString& compressorName, const std::vector<CompressorOption>& options,
                           const CompressorValues& values, QWidget* parent = nullptr);
    CompressorValues Values() const;
    // The editor of one option, for tests: a QSpinBox, QComboBox or QCheckBox.
    QWidget* Editor(const std::string& name) const;

private:
    std::vector<CompressorOption> options_;
    std::vector<QWidget*> editors_;
};

// Runs the dialog modally: the accepted values, or nullopt when it was cancelled.
CompressorDialog CompressorDialogFor(const QString& compressorName, QWidget* parent);

}  // namespace vantorm
