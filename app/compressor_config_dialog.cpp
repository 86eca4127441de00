#include "app/compressor_config_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace vantorm {
namespace {

// The options the fields above the table stand for.
bool IsFieldOption(const std::string& name) { return name == "b" || name == "g" || name == "qmin" || name == "qmax"; }

const CompressorOption* Find(const OptionSet& options, const char* name) {
    for (const CompressorOption& option : options)
        if (option.name == name) return &option;
    return nullptr;
}

int NumberOf(const OptionSet& options, const char* name, int fallback) {
    const CompressorOption* option = Find(options, name);
    if (option == nullptr) return fallback;
    bool ok = false;
    const long long value = QString::fromStdString(option->value).toLongLong(&ok);
    return ok ? static_cast<int>(std::clamp<long long>(value, 0, 1'000'000'000)) : fallback;
}

}  // namespace

CompressorConfigDialog::CompressorConfigDialog(const CodecInfo& codec, const std::vector<OptionDescription>& available,
                                               const OptionSet& options, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle("Configure " + QString::fromStdString(codec.description));
    auto* layout = new QVBoxLayout(this);

    auto* rateGroup = new QGroupBox("Rate Control", this);
    auto* rateForm = new QFormLayout(rateGroup);
    byBitrate_ = new QRadioButton("&Bit rate (kbit/s):", rateGroup);
    bitrate_ = new QSpinBox(rateGroup);
    bitrate_->setRange(16, 200000);
    bitrate_->setValue(NumberOf(options, "b", 1800000) / 1000);
    rateForm->addRow(byBitrate_, bitrate_);
    byQuality_ = new QRadioButton("Fixed &quantiser (1 best):", rateGroup);
    quality_ = new QSpinBox(rateGroup);
    quality_->setRange(1, 51);
    quality_->setValue(std::clamp(NumberOf(options, "qmin", 4), 1, 51));
    rateForm->addRow(byQuality_, quality_);
    const bool fixedQuantiser = Find(options, "qmin") != nullptr && Find(options, "qmax") != nullptr &&
                                Find(options, "qmin")->value == Find(options, "qmax")->value;
    (fixedQuantiser ? byQuality_ : byBitrate_)->setChecked(true);
    connect(byBitrate_, &QRadioButton::toggled, this, &CompressorConfigDialog::ShowRateControl);
    layout->addWidget(rateGroup);

    auto* keyGroup = new QGroupBox("Key Frames", this);
    auto* keyForm = new QFormLayout(keyGroup);
    keyInterval_ = new QSpinBox(keyGroup);
    keyInterval_->setRange(0, 10000);
    keyInterval_->setSpecialValueText("Encoder default");
    keyInterval_->setValue(NumberOf(options, "g", 0));
    keyForm->addRow("&Key-frame interval (pictures):", keyInterval_);
    layout->addWidget(keyGroup);

    auto* otherGroup = new QGroupBox("Other Options", this);
    auto* otherLayout = new QVBoxLayout(otherGroup);
    others_ = new QTableWidget(0, 2, otherGroup);
    others_->setHorizontalHeaderLabels({"Option", "Value"});
    others_->horizontalHeader()->setStretchLastSection(true);
    others_->verticalHeader()->hide();
    others_->setMinimumHeight(110);
    for (const CompressorOption& option : options)
        if (!IsFieldOption(option.name)) AddRow(QString::fromStdString(option.name), QString::fromStdString(option.value));
    otherLayout->addWidget(others_);
    auto* addRow = new QHBoxLayout;
    available_ = new QComboBox(otherGroup);
    for (const OptionDescription& option : available) {
        if (IsFieldOption(option.name)) continue;
        available_->addItem(QString::fromStdString(option.name));
        available_->setItemData(available_->count() - 1, QString::fromStdString(option.help), Qt::ToolTipRole);
    }
    auto* add = new QPushButton("&Add", otherGroup);
    auto* remove = new QPushButton("&Remove", otherGroup);
    addRow->addWidget(available_, 1);
    addRow->addWidget(add);
    addRow->addWidget(remove);
    otherLayout->addLayout(addRow);
    connect(add, &QPushButton::clicked, this, &CompressorConfigDialog::AddChosenOption);
    connect(remove, &QPushButton::clicked, this, [this] {
        if (others_->currentRow() >= 0) others_->removeRow(others_->currentRow());
    });
    add->setEnabled(available_->count() > 0);
    layout->addWidget(otherGroup);

    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);
    ShowRateControl();
    setMinimumWidth(380);
}

void CompressorConfigDialog::ShowRateControl() {
    bitrate_->setEnabled(byBitrate_->isChecked());
    quality_->setEnabled(byQuality_->isChecked());
}

void CompressorConfigDialog::AddRow(const QString& name, const QString& value) {
    const int row = others_->rowCount();
    others_->insertRow(row);
    auto* nameItem = new QTableWidgetItem(name);
    nameItem->setFlags(nameItem->flags() & ~Qt::ItemIsEditable);
    others_->setItem(row, 0, nameItem);
    others_->setItem(row, 1, new QTableWidgetItem(value));
}

void CompressorConfigDialog::AddChosenOption() {
    const QString name = available_->currentText();
    if (name.isEmpty()) return;
    for (int row = 0; row < others_->rowCount(); ++row)
        if (others_->item(row, 0)->text() == name) {
            others_->setCurrentCell(row, 1);
            return;
        }
    AddRow(name, "");
    others_->setCurrentCell(others_->rowCount() - 1, 1);
}

OptionSet CompressorConfigDialog::Options() const {
    OptionSet options;
    if (byBitrate_->isChecked()) {
        SetOption(options, "b", std::to_string(static_cast<long long>(bitrate_->value()) * 1000));
    } else {
        SetOption(options, "qmin", std::to_string(quality_->value()));
        SetOption(options, "qmax", std::to_string(quality_->value()));
    }
    if (keyInterval_->value() > 0) SetOption(options, "g", std::to_string(keyInterval_->value()));
    for (int row = 0; row < others_->rowCount(); ++row) {
        const CompressorOption option{others_->item(row, 0)->text().toStdString(),
                                      others_->item(row, 1) != nullptr ? others_->item(row, 1)->text().trimmed().toStdString() : ""};
        // An option left without a value is not set.
        if (!option.value.empty() && IsValidOption(option)) SetOption(options, option.name, option.value);
    }
    return options;
}

bool QtCompressorDialog::Edit(const CodecInfo& codec, const std::vector<OptionDescription>& available,
                              OptionSet& options) {
    CompressorConfigDialog dialog(codec, available, options, parent_);
    dialog.setObjectName("CompressorConfigDialog");
    if (dialog.exec() != QDialog::Accepted) return false;
    options = dialog.Options();
    return true;
}

}  // namespace vantorm
