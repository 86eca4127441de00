#pragma once

#include <QDialog>
#include <optional>

class QComboBox;
class QLabel;
class QTimer;

namespace vantorm {

// "Error": what follows a failed entry. It has no Cancel; only OK closes it.
class FailureDialog : public QDialog {
    Q_OBJECT
public:
    explicit FailureDialog(QWidget* parent = nullptr);
    // 0 "Do not convert the remain items", 1 "Continue convert the remain items".
    int Choice() const;
    void reject() override {}

private:
    QComboBox* choices_;
};

// "Stop Converting...": 0 stop the current entry only, 1 stop all, 2 stop but multiplex.
class StopDialog : public QDialog {
    Q_OBJECT
public:
    explicit StopDialog(QWidget* parent = nullptr);
    int Choice() const;

private:
    QComboBox* choices_;
};

// "Shut down...": counts down from ten seconds, one tick a second; at 0 it ends as if OK was pressed.
class ShutdownDialog : public QDialog {
    Q_OBJECT
public:
    explicit ShutdownDialog(QWidget* parent = nullptr);
    int SecondsLeft() const { return secondsLeft_; }
    QString Text() const;
    // One second has passed.
    void Tick();

private:
    void ShowSeconds();

    QLabel* text_;
    QTimer* timer_;
    int secondsLeft_ = 10;
};

// The dialogs a combo-box choice stands for: the choice, or nullopt when the dialog was cancelled.
std::optional<int> RunStopDialog(QWidget* parent);
int RunFailureDialog(QWidget* parent);
bool RunShutdownDialog(QWidget* parent);

}  // namespace vantorm
