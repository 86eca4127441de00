#include "app/general_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>
#include <system_error>

namespace vantorm {

GeneralPage::GeneralPage(QWidget* parent) : SheetPage(parent) {
    setWindowTitle("General Settings");
    auto* layout = new QVBoxLayout(this);

    auto* folderGroup = new QGroupBox("Output &Folder", this);
    auto* folderRow = new QHBoxLayout(folderGroup);
    folder_ = new QLineEdit(folderGroup);
    folder_->setMaxLength(4096);
    folder_->setPlaceholderText("Next to each input file");
    browse_ = new QPushButton("...", folderGroup);
    browse_->setFixedWidth(32);
    folderRow->addWidget(folder_, 1);
    folderRow->addWidget(browse_);
    layout->addWidget(folderGroup);
    connect(browse_, &QPushButton::clicked, this, &GeneralPage::ChooseFolder);

    auto* postGroup = new QGroupBox("Post-converting", this);
    auto* postLayout = new QVBoxLayout(postGroup);
    deleteAfterDone_ = new QCheckBox("&Delete from the convert list", postGroup);
    postLayout->addWidget(deleteAfterDone_);
    layout->addWidget(postGroup);

    auto* doneGroup = new QGroupBox("After All Done", this);
    auto* doneLayout = new QVBoxLayout(doneGroup);
    shutdownAfterDone_ = new QCheckBox("Sh&ut down computer", doneGroup);
    doneLayout->addWidget(shutdownAfterDone_);
    layout->addWidget(doneGroup);

    auto* failGroup = new QGroupBox("&When Converting Failed", this);
    auto* failLayout = new QVBoxLayout(failGroup);
    failurePolicy_ = new QComboBox(failGroup);
    for (FailurePolicy policy : {FailurePolicy::Prompt, FailurePolicy::Continue, FailurePolicy::StopRemaining})
        failurePolicy_->addItem(QString::fromUtf8(FailurePolicyText(policy).data()));
    failLayout->addWidget(failurePolicy_);
    layout->addWidget(failGroup);
    layout->addStretch(1);
}

void GeneralPage::Activate(SheetValues& values) {
    if (loaded_) return;
    loaded_ = true;
    folder_->setText(QString::fromStdString(values.general.outputFolder.string()));
    deleteAfterDone_->setChecked(values.general.deleteItemAfterDone != 0);
    shutdownAfterDone_->setChecked(values.general.shutdownAfterDone != 0);
    const auto policy = static_cast<int>(values.general.failurePolicy);
    failurePolicy_->setCurrentIndex(policy >= 0 && policy <= 2 ? policy : 0);
}

void GeneralPage::ChooseFolder() {
    const QString folder = QFileDialog::getExistingDirectory(this, "Select Output Folder", folder_->text(),
                                                             QFileDialog::ShowDirsOnly);
    if (!folder.isEmpty()) folder_->setText(folder);
}

bool GeneralPage::Leave(SheetValues& values) {
    std::string text = folder_->text().toStdString();
    std::error_code error;
    // Outputs are written into the folder, so the name must be a folder, not some other file.
    if (!text.empty() && !std::filesystem::is_directory(text, error)) {
        QMessageBox::critical(this, "Error", "Output Folder is not exist,\nPlease choose another folder");
        folder_->selectAll();
        folder_->setFocus();
        return false;
    }
    if (!text.empty() && text.back() != '/') text.push_back('/');
    values.general.outputFolder = text;
    values.general.failurePolicy = static_cast<FailurePolicy>(failurePolicy_->currentIndex() < 0 ? 0 : failurePolicy_->currentIndex());
    values.general.shutdownAfterDone = shutdownAfterDone_->isChecked() ? 1 : 0;
    values.general.deleteItemAfterDone = deleteAfterDone_->isChecked() ? 1 : 0;
    return true;
}

}  // namespace vantorm
