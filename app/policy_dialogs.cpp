#include "app/policy_dialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "convert/records.h"

namespace vantorm {
namespace {

QComboBox* AddChoiceLayout(QDialog& dialog, const QString& question, const QStringList& choices,
                           QDialogButtonBox::StandardButtons buttons) {
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(question, &dialog));
    auto* combo = new QComboBox(&dialog);
    combo->addItems(choices);
    combo->setCurrentIndex(0);
    layout->addWidget(combo);
    auto* box = new QDialogButtonBox(buttons, &dialog);
    QObject::connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(box);
    dialog.setMinimumWidth(360);
    return combo;
}

int ChoiceOf(const QComboBox* combo) { return combo->currentIndex() < 0 ? 0 : combo->currentIndex(); }

}  // namespace

FailureDialog::FailureDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Error");
    choices_ = AddChoiceLayout(*this, "When converting,there is a error occur,what do you want to do?",
                               {QString::fromUtf8(FailurePolicyText(FailurePolicy::StopRemaining).data()),
                                QString::fromUtf8(FailurePolicyText(FailurePolicy::Continue).data())},
                               QDialogButtonBox::Ok);
}

int FailureDialog::Choice() const { return ChoiceOf(choices_); }

StopDialog::StopDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Stop Converting...");
    choices_ = AddChoiceLayout(
        *this, "What do you want to do?",
        {"Stop current converting only", "Stop all", "Stop but multiplexing to mpg(only for Mpeg"},
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
}

int StopDialog::Choice() const { return ChoiceOf(choices_); }

ShutdownDialog::ShutdownDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Shut down...");
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel(this);
    const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(size, size));
    row->addWidget(icon);
    text_ = new QLabel(this);
    row->addWidget(text_, 1);
    layout->addLayout(row);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);
    setMinimumWidth(360);
    ShowSeconds();
    timer_ = new QTimer(this);
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, &ShutdownDialog::Tick);
    timer_->start();
}

QString ShutdownDialog::Text() const { return text_->text(); }

void ShutdownDialog::ShowSeconds() {
    text_->setText(QString::asprintf("Your computer will be shut down in %d Second.", secondsLeft_));
}

void ShutdownDialog::Tick() {
    --secondsLeft_;
    ShowSeconds();
    if (secondsLeft_ <= 0) {
        timer_->stop();
        accept();
    }
}

std::optional<int> RunStopDialog(QWidget* parent) {
    StopDialog dialog(parent);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.Choice();
}

int RunFailureDialog(QWidget* parent) {
    FailureDialog dialog(parent);
    dialog.exec();
    return dialog.Choice();
}

bool RunShutdownDialog(QWidget* parent) {
    ShutdownDialog dialog(parent);
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace vantorm
