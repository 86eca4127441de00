#include "app/compressor_config_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>
#include <limits>

namespace vantorm {
namespace {

int Clamp32(std::int64_t v) {
    if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

}  // namespace

CompressorConfigDialog::CompressorConfigDialog(const QString& compressorName,
                                               const std::vector<CompressorOption>& options,
                                               const CompressorValues& values, QWidget* parent)
    : QDialog(parent), options_(options) {
    setWindowTitle("Configure " + compressorName);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    for (const CompressorOption& option : options_) {
        const auto it = values.find(option.name);
        const std::int64_t value = it != values.end() ? it->second : option.defaultValue;
        QWidget* editor = nullptr;
        switch (option.kind) {
        case CompressorOption::Kind::Number: {
            auto* spin = new QSpinBox(this);
            spin->setRange(Clamp32(option.minimum), Clamp32(option.maximum));
            spin->setValue(Clamp32(value));
            editor = spin;
            break;
        }
        case CompressorOption::Kind::Choice: {
            auto* combo = new QComboBox(this);
            for (const std::string& choice : option.choices) combo->addItem(QString::fromStdString(choice));
            combo->setCurrentIndex(Clamp32(value));
            editor = combo;
            break;
        }
        case CompressorOption::Kind::Toggle: {
            auto* check = new QCheckBox(this);
            check->setChecked(value != 0);
            editor = check;
            break;
        }
        }
        editor->setObjectName(QString::fromStdString(option.name));
        auto* label = new QLabel(QString::fromStdString(option.label), this);
        label->setBuddy(editor);
        form->addRow(label, editor);
        editors_.push_back(editor);
    }
    layout->addLayout(form);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);
}

CompressorValues CompressorConfigDialog::Values() const {
    CompressorValues values;
    for (std::size_t i = 0; i < options_.size(); ++i) {
        QWidget* editor = editors_[i];
        std::int64_t value = 0;
        if (auto* spin = qobject_cast<QSpinBox*>(editor))
            value = spin->value();
        else if (auto* combo = qobject_cast<QComboBox*>(editor))
            value = combo->currentIndex() < 0 ? 0 : combo->currentIndex();
        else if (auto* check = qobject_cast<QCheckBox*>(editor))
            value = check->isChecked() ? 1 : 0;
        values[options_[i].name] = value;
    }
    return values;
}

QWidget* CompressorConfigDialog::Editor(const std::string& name) const {
    for (std::size_t i = 0; i < options_.size(); ++i)
        if (options_[i].name == name) return editors_[i];
    return nullptr;
}

CompressorDialog CompressorDialogFor(const QString& compressorName, QWidget* parent) {
    return [compressorName, parent](const std::vector<CompressorOption>& options,
                                    const CompressorValues& values) -> std::optional<CompressorValues> {
        CompressorConfigDialog dialog(compressorName, options, values, parent);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return dialog.Values();
    };
}

}  // namespace vantorm
