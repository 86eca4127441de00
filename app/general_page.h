#pragma once

#include "app/settings_sheet.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace vantorm {

// "General Settings": the output folder, what follows a completed entry and the whole queue, and the
// failure policy.
class GeneralPage : public SheetPage {
    Q_OBJECT
public:
    explicit GeneralPage(QWidget* parent = nullptr);
    void Activate(SheetValues& values) override;
    bool Leave(SheetValues& values) override;

    QLineEdit* Folder() const { return folder_; }
    QPushButton* Browse() const { return browse_; }
    QCheckBox* DeleteAfterDone() const { return deleteAfterDone_; }
    QCheckBox* ShutdownAfterDone() const { return shutdownAfterDone_; }
    QComboBox* FailurePolicyList() const { return failurePolicy_; }

private:
    void ChooseFolder();

    QLineEdit* folder_;
    QPushButton* browse_;
    QCheckBox* deleteAfterDone_;
    QCheckBox* shutdownAfterDone_;
    QComboBox* failurePolicy_;
    bool loaded_ = false;
};

}  // namespace vantorm
