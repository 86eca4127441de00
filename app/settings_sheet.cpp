#include "app/settings_sheet.h"

#include <QDialogButtonBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/audio_page.h"
#include "app/general_page.h"
#include "app/video_page.h"

namespace vantorm {

SettingsSheet::SettingsSheet(const SheetSetup& setup, SheetValues values, QWidget* parent)
    : QDialog(parent), values_(std::move(values)) {
    setWindowTitle(setup.title);
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    if (setup.withGeneralPage) {
        general_ = new GeneralPage(tabs_);
        pages_.push_back(general_);
        tabs_->addTab(general_, "General");
    }
    video_ = new VideoPage(setup.typeEditable, setup.codecs, setup.configureCompressor, tabs_);
    pages_.push_back(video_);
    tabs_->addTab(video_, "Video");
    audio_ = new AudioPage(tabs_);
    pages_.push_back(audio_);
    tabs_->addTab(audio_, "Audio");
    layout->addWidget(tabs_);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(box, &QDialogButtonBox::accepted, this, &SettingsSheet::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);

    const int first = setup.withGeneralPage && !setup.openOnGeneralPage ? 1 : 0;
    tabs_->setCurrentIndex(first);
    current_ = first;
    pages_[static_cast<std::size_t>(first)]->Activate(values_);
    connect(tabs_, &QTabWidget::currentChanged, this, &SettingsSheet::OnPageChanged);
}

void SettingsSheet::OnPageChanged(int index) {
    if (switching_ || index < 0) return;
    if (current_ >= 0 && !pages_[static_cast<std::size_t>(current_)]->Leave(values_)) {
        switching_ = true;
        tabs_->setCurrentIndex(current_);
        switching_ = false;
        return;
    }
    current_ = index;
    pages_[static_cast<std::size_t>(index)]->Activate(values_);
}

void SettingsSheet::accept() {
    if (current_ >= 0 && !pages_[static_cast<std::size_t>(current_)]->Leave(values_)) return;
    QDialog::accept();
}

}  // namespace vantorm
