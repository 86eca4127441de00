#include "app/window_front_end.h"

#include <QCoreApplication>
#include <QMessageBox>

#include "app/convert_panel.h"
#include "app/policy_dialogs.h"
#include "convert/policies.h"

namespace vantorm {

WindowFrontEnd::WindowFrontEnd(ConvertContext& context, ConvertPanel& panel, FrameMessages& frame)
    : context_(context), panel_(panel), frame_(frame) {}

void WindowFrontEnd::Send(PrivateMessage message, std::uintptr_t wParam, std::intptr_t lParam) {
    OnWindowThread([&] {
        if (message == UM_ITEM_DONE)
            HandleItemDone(context_, reinterpret_cast<const ConvertItem*>(wParam));
        else
            frame_.HandleMessage(message, wParam, lParam);
    });
}

void WindowFrontEnd::UpdateRow(ConvertItem& item) {
    OnWindowThread([&] {
        const OutputType type = item.outputType;
        UpdateEntryRow(context_, item);  // may free the entry
        panel_.RefreshList(type);
    });
}

void WindowFrontEnd::ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon) {
    OnWindowThread([&] {
        // The box runs its own event loop: the lists must not show rows whose entries are gone.
        panel_.RefreshAllLists();
        QMessageBox box(icon == MessageIcon::Error ? QMessageBox::Critical : QMessageBox::Warning,
                        caption.empty() ? QCoreApplication::applicationName() : QString::fromStdString(caption),
                        QString::fromStdString(text), QMessageBox::Ok, &panel_);
        box.exec();
    });
}

bool WindowFrontEnd::AskYesNo(const std::string& text, const std::string& caption) {
    return OnWindowThread([&] {
        QMessageBox box(QMessageBox::Warning, QString::fromStdString(caption), QString::fromStdString(text),
                        QMessageBox::Yes | QMessageBox::No, panel_.window());
        return box.exec() == QMessageBox::Yes;
    });
}

int WindowFrontEnd::AskAfterFailure() {
    return OnWindowThread([&] { return RunFailureDialog(&panel_); });
}

std::optional<int> WindowFrontEnd::AskStop() {
    return OnWindowThread([&] { return RunStopDialog(&panel_); });
}

bool WindowFrontEnd::ConfirmShutdown() {
    return OnWindowThread([&] { return RunShutdownDialog(&panel_); });
}

void WindowFrontEnd::PumpEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents, 50); }

void WindowFrontEnd::BringToFront() {
    OnWindowThread([&] { frame_.BringToFront(); });
}

void WindowFrontEnd::ClearPreview() {
    OnWindowThread([&] { panel_.Preview().ClearPicture(); });
}

}  // namespace vantorm
