#pragma once

#include <QObject>
#include <QThread>
#include <chrono>
#include <mutex>
#include <type_traits>

#include "convert/convert_context.h"
#include "convert/front_end.h"

namespace vantorm {

class ConvertPanel;

// What the main window does with the private messages meant for it.
class FrameMessages {
public:
    virtual ~FrameMessages() = default;
    virtual void HandleMessage(PrivateMessage message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
    virtual void BringToFront() = 0;
};

// The conversion control's front-end in the windows. Calls from the worker or the animation thread
// are carried out on the window thread, and return once they have been handled there.
class WindowFrontEnd : public QObject, public ConvertFrontEnd {
    Q_OBJECT
public:
    WindowFrontEnd(ConvertContext& context, ConvertPanel& panel, FrameMessages& frame);

    void Send(PrivateMessage message, std::uintptr_t wParam, std::intptr_t lParam) override;
    void UpdateRow(ConvertItem& item) override;
    void ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon) override;
    bool AskYesNo(const std::string& text, const std::string& caption) override;
    int AskAfterFailure() override;
    std::optional<int> AskStop() override;
    bool ConfirmShutdown() override;
    void PumpEvents() override;
    void BringToFront() override;
    void ClearPreview() override;

    // The windows are going: calls from other threads no longer reach them and get the answer of a
    // closing program (no dialogs, no shutdown). Waits, answering the calls already on their way,
    // until none is left and the worker has stopped converting, at most `limit`.
    void Detach(std::chrono::milliseconds limit);

private:
    // Runs `work` on the window thread and waits for it; once detached, runs `closing` instead.
    template <typename Work, typename Closing>
    auto OnWindowThread(Work work, Closing closing) {
        using Result = std::invoke_result_t<Work>;
        if (QThread::currentThread() == thread()) return work();
        {
            std::lock_guard guard(callLock_);
            if (detached_) return closing();
            ++callsInFlight_;
        }
        if constexpr (std::is_void_v<Result>) {
            QMetaObject::invokeMethod(
                this, [&] { Detached() ? closing() : work(); }, Qt::BlockingQueuedConnection);
            std::lock_guard guard(callLock_);
            --callsInFlight_;
        } else {
            Result result{};
            // A call that was on its way when the windows detached gets the closing answer too.
            QMetaObject::invokeMethod(
                this, [&] { result = Detached() ? closing() : work(); }, Qt::BlockingQueuedConnection);
            std::lock_guard guard(callLock_);
            --callsInFlight_;
            return result;
        }
    }
    bool CallsInFlight();
    bool Detached();

    std::mutex callLock_;
    bool detached_ = false;
    int callsInFlight_ = 0;

    ConvertContext& context_;
    ConvertPanel& panel_;
    FrameMessages& frame_;
};

}  // namespace vantorm
