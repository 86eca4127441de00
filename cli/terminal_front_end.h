#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "convert/convert_context.h"
#include "convert/front_end.h"

namespace vantorm {

// The command line's front-end: statuses and progress on stderr (a bar on a terminal, plain
// percentage lines otherwise), questions asked on the terminal.
class TerminalFrontEnd : public ConvertFrontEnd {
public:
    TerminalFrontEnd(ConvertContext& context, bool interactive, bool progressBar);

    void Send(PrivateMessage message, std::uintptr_t wParam, std::intptr_t lParam) override;
    void UpdateRow(ConvertItem& item) override;
    void ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon) override;
    bool AskYesNo(const std::string& text, const std::string& caption) override;
    int AskAfterFailure() override;
    std::optional<int> AskStop() override;
    bool ConfirmShutdown() override;

    int Completed() const { return completed_; }
    int Failed() const { return failed_; }
    int Canceled() const { return canceled_; }

private:
    void ShowProgress(int percent, bool finishing);
    void EndProgressLine();

    ConvertContext& context_;
    const bool interactive_;
    const bool progressBar_;
    std::mutex lock_;
    int lastPercent_ = -1;
    bool barShown_ = false;
    bool finishing_ = false;
    std::string current_;
    std::atomic<int> completed_{0}, failed_{0}, canceled_{0};
};

}  // namespace vantorm
