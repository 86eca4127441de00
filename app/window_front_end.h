#pragma once

#include <QObject>
#include <QThread>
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

private:
    template <typename Work>
    auto OnWindowThread(Work work) {
        using Result = std::invoke_result_t<Work>;
        if (QThread::currentThread() == thread()) return work();
        if constexpr (std::is_void_v<Result>) {
            QMetaObject::invokeMethod(this, work, Qt::BlockingQueuedConnection);
        } else {
            Result result{};
            QMetaObject::invokeMethod(this, [&] { result = work(); }, Qt::BlockingQueuedConnection);
            return result;
        }
    }

    ConvertContext& context_;
    ConvertPanel& panel_;
    FrameMessages& frame_;
};

}  // namespace vantorm
