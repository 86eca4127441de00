#include "app/window_front_end.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <thread>

#include "app/convert_panel.h"
#include "app/policy_dialogs.h"
#include "convert/policies.h"

namespace vantorm {

WindowFrontEnd::WindowFrontEnd(ConvertContext& context, ConvertPanel& panel, FrameMessages& frame)
    : context_(context), panel_(panel), frame_(frame) {}

namespace {
void Nothing() {}
}  // namespace

void WindowFrontEnd::Send(PrivateMessage message, std::uintptr_t wParam, std::intptr_t lParam) {
    const auto unlink = [&] {
        if (message == UM_ITEM_DONE) HandleItemDone(context_, reinterpret_cast<const ConvertItem*>(wParam));
    };
    OnWindowThread(
        [&] {
            if (message == UM_ITEM_DONE)
                unlink();
            else
                frame_.HandleMessage(message, wParam, lParam);
        },
        unlink);
}

void WindowFrontEnd::UpdateRow(ConvertItem& item) {
    OnWindowThread([&] {
        const OutputType type = item.outputType;
        UpdateEntryRow(context_, item);  // may free the entry
        panel_.RefreshList(type);
    }, Nothing);
}

void WindowFrontEnd::ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon) {
    OnWindowThread([&] {
        // The box runs its own event loop: the lists must not show rows whose entries are gone.
        panel_.RefreshAllLists();
        QMessageBox box(icon == MessageIcon::Error ? QMessageBox::Critical : QMessageBox::Warning,
                        caption.empty() ? QCoreApplication::applicationName() : QString::fromStdString(caption),
                        QString::fromStdString(text), QMessageBox::Ok, &panel_);
        box.exec();
    }, Nothing);
}

bool WindowFrontEnd::AskYesNo(const std::string& text, const std::string& caption) {
    return OnWindowThread([&] {
        QMessageBox box(QMessageBox::Warning, QString::fromStdString(caption), QString::fromStdString(text),
                        QMessageBox::Yes | QMessageBox::No, panel_.window());
        return box.exec() == QMessageBox::Yes;
    }, [] { return true; });
}

int WindowFrontEnd::AskAfterFailure() {
    return OnWindowThread([&] { return RunFailureDialog(&panel_); }, [] { return 0; });
}

std::optional<int> WindowFrontEnd::AskStop() {
    return OnWindowThread([&] { return RunStopDialog(&panel_); }, [] { return std::optional<int>(); });
}

bool WindowFrontEnd::ConfirmShutdown() {
    return OnWindowThread([&] { return RunShutdownDialog(&panel_); }, [] { return false; });
}

void WindowFrontEnd::PumpEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents, 50); }

void WindowFrontEnd::BringToFront() {
    OnWindowThread([&] { frame_.BringToFront(); }, Nothing);
}

void WindowFrontEnd::ClearPreview() {
    OnWindowThread([&] { panel_.Preview().ClearPicture(); }, Nothing);
}

bool WindowFrontEnd::Detached() {
    std::lock_guard guard(callLock_);
    return detached_;
}

bool WindowFrontEnd::CallsInFlight() {
    std::lock_guard guard(callLock_);
    return callsInFlight_ > 0;
}

void WindowFrontEnd::Detach(std::chrono::milliseconds limit) {
    {
        std::lock_guard guard(callLock_);
        detached_ = true;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while ((CallsInFlight() || context_.converting != 0) && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace vantorm
