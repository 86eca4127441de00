#include "app/video_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cctype>

#include <QMessageBox>
#include "app/settings_text.h"

namespace vantorm {
namespace {

QComboBox* EditableBox(QWidget* parent, const QStringList& entries) {
    auto* box = new QComboBox(parent);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->addItems(entries);
    return box;
}

// Selects the entry that reads `text`, else puts the text into the edit field.
void ShowText(QComboBox* box, const QString& text) {
    const int index = box->findText(text);
    if (index >= 0)
        box->setCurrentIndex(index);
    else
        box->setEditText(text);
}

std::string TextOf(const QComboBox* box) { return box->currentText().toStdString(); }

}  // namespace

bool SameFourcc(std::uint32_t a, std::uint32_t b) {
    for (int i = 0; i < 4; ++i) {
        const int x = std::toupper(static_cast<int>((a >> (8 * i)) & 0xFF));
        const int y = std::toupper(static_cast<int>((b >> (8 * i)) & 0xFF));
        if (x != y) return false;
    }
    return true;
}

VideoPage::VideoPage(bool typeEditable, const std::vector<CodecEntry>* codecs, Configurator configure,
                     QWidget* parent)
    : SheetPage(parent), codecs_(codecs), configure_(std::move(configure)), typeEditable_(typeEditable) {
    setWindowTitle("Video Settings");
    auto* layout = new QGridLayout(this);

    auto* typeGroup = new QGroupBox("Output Type", this);
    auto* typeForm = new QFormLayout(typeGroup);
    type_ = new QComboBox(typeGroup);
    for (int t = 0; t < kOutputTypeCount; ++t) {
        const std::string_view name = TabText(static_cast<OutputType>(t)).substr(2);  // without the "->"
        type_->addItem(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    }
    typeForm->addRow("&Type:", type_);
    layout->addWidget(typeGroup, 0, 0);

    auto* sizeGroup = new QGroupBox("Video Size", this);
    auto* sizeForm = new QFormLayout(sizeGroup);
    width_ = EditableBox(sizeGroup, {"Auto"});
    height_ = EditableBox(sizeGroup, {"Auto"});
    sizeForm->addRow("&Width:", width_);
    sizeForm->addRow("&Height:", height_);
    layout->addWidget(sizeGroup, 0, 1);

    auto* rateGroup = new QGroupBox("Frame Rate", this);
    auto* rateForm = new QFormLayout(rateGroup);
    rate_ = EditableBox(rateGroup, {"Auto", "25.000", "29.970"});
    rateForm->addRow("&Rate:", rate_);
    layout->addWidget(rateGroup, 1, 0);

    auto* reverseGroup = new QGroupBox("Reverse Frame", this);
    auto* reverseLayout = new QVBoxLayout(reverseGroup);
    reverse_ = new QCheckBox("Re&verse", reverseGroup);
    reverseLayout->addWidget(reverse_);
    layout->addWidget(reverseGroup, 1, 1);

    // The AVI-only and the MPEG-only controls share one place; the type decides which shows.
    typeControls_ = new QStackedWidget(this);
    codecGroup_ = new QGroupBox("Video Codec", typeControls_);
    auto* codecForm = new QFormLayout(codecGroup_);
    codec_ = new QComboBox(codecGroup_);
    codec_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    codec_->setMinimumContentsLength(16);
    config_ = new QPushButton("Config...", codecGroup_);
    codecForm->addRow("&Codec:", codec_);
    codecForm->addRow("", config_);
    typeControls_->addWidget(codecGroup_);

    outputGroup_ = new QGroupBox("Output", typeControls_);
    auto* outputForm = new QFormLayout(outputGroup_);
    fileSize_ = EditableBox(outputGroup_, {"INFINITE"});
    bitrate_ = EditableBox(outputGroup_, {"Auto"});
    outputForm->addRow("File &Size:", fileSize_);
    outputForm->addRow("&Bitrate:", bitrate_);
    typeControls_->addWidget(outputGroup_);
    layout->addWidget(typeControls_, 2, 0, 1, 2);
    layout->setRowStretch(3, 1);

    connect(type_, &QComboBox::currentIndexChanged, this, &VideoPage::ShowControlsForType);
    connect(config_, &QPushButton::clicked, this, &VideoPage::Configure);
}

void VideoPage::Activate(SheetValues& values) {
    if (loaded_) return;
    loaded_ = true;
    const ConvertSettings& s = values.settings;
    const auto type = static_cast<std::uint32_t>(values.type);
    type_->setCurrentIndex(type < static_cast<std::uint32_t>(kOutputTypeCount) ? static_cast<int>(type) : 0);
    type_->setEnabled(typeEditable_);
    ShowText(width_, QString::fromStdString(CountText(s.width, "Auto")));
    ShowText(height_, QString::fromStdString(CountText(s.height, "Auto")));
    ShowText(rate_, QString::fromStdString(FrameRateText(s.rate, s.scale)));
    reverse_->setChecked(s.reverse != 0);

    int selected = -1;
    int fallback = -1;
    if (codecs_ != nullptr) {
        for (std::size_t i = 0; i < codecs_->size(); ++i) {
            const CodecEntry& entry = (*codecs_)[i];
            codec_->addItem(QString::fromStdString(entry.description), QVariant::fromValue(entry.fourcc));
            if (s.codecFourcc != 0 && SameFourcc(entry.fourcc, s.codecFourcc)) selected = static_cast<int>(i);
            if (SameFourcc(entry.fourcc, MakeFourcc('D', 'I', 'V', 'X')) ||
                SameFourcc(entry.fourcc, MakeFourcc('X', 'V', 'I', 'D')))
                fallback = static_cast<int>(i);
        }
    }
    codec_->setCurrentIndex(selected >= 0 ? selected : fallback);
    config_->setEnabled(codec_->currentIndex() >= 0);
    connect(codec_, &QComboBox::currentIndexChanged, this, &VideoPage::OnCodecChosen);

    ShowText(fileSize_, QString::fromStdString(CountText(s.fileSize, "INFINITE")));
    ShowText(bitrate_, QString::fromStdString(CountText(s.videoKbps, "Auto")));
    ShowControlsForType();
}

void VideoPage::ShowControlsForType() {
    const bool avi = type_->currentIndex() <= 0;
    typeControls_->setCurrentWidget(avi ? static_cast<QWidget*>(codecGroup_) : outputGroup_);
}

void VideoPage::OnCodecChosen() {
    config_->setEnabled(codec_->currentIndex() >= 0);
    blob_.clear();
}

void VideoPage::Configure() {
    if (codec_->currentIndex() < 0 || !configure_) return;
    const auto fourcc = codec_->currentData().value<std::uint32_t>();
    if (!configure_(fourcc, blob_, this))
        QMessageBox::warning(this, "Config...", "The compressor cannot be configured with these settings.");
}

bool VideoPage::Leave(SheetValues& values) {
    ConvertSettings& s = values.settings;
    values.type = static_cast<OutputType>(type_->currentIndex() < 0 ? 0 : type_->currentIndex());
    const PictureSize size = ReadPictureSize(TextOf(width_), TextOf(height_));
    s.width = size.width;
    s.height = size.height;
    s.reverse = reverse_->isChecked() ? 1 : 0;
    const FrameRate rate = ReadFrameRate(TextOf(rate_));
    s.rate = rate.rate;
    s.scale = rate.scale;
    if (values.type == OutputType::AVI) {
        s.codecFourcc = codec_->currentIndex() >= 0 ? codec_->currentData().value<std::uint32_t>() : 0;
    } else {
        s.fileSize = static_cast<std::uint32_t>(ReadCount(TextOf(fileSize_)));
        s.videoKbps = ReadCount(TextOf(bitrate_));
    }
    values.codecBlob = blob_;
    return true;
}

}  // namespace vantorm
