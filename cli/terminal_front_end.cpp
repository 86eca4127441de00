#include "cli/terminal_front_end.h"

#include <chrono>
#include <iostream>
#include <poll.h>
#include <string>
#include <unistd.h>

#include "convert/policies.h"

namespace vantorm {
namespace {

// Reads one line from the terminal, waiting at most `milliseconds` (negative: no limit). False on
// time-out or end of input.
bool ReadLine(std::string& line, int milliseconds) {
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    if (poll(&fd, 1, milliseconds) <= 0) return false;
    return static_cast<bool>(std::getline(std::cin, line));
}

}  // namespace

TerminalFrontEnd::TerminalFrontEnd(ConvertContext& context, bool interactive, bool progressBar)
    : context_(context), interactive_(interactive), progressBar_(progressBar) {}

void TerminalFrontEnd::EndProgressLine() {
    if (barShown_) std::cerr << "\n";
    barShown_ = false;
}

void TerminalFrontEnd::ShowProgress(int percent, bool finishing) {
    if (finishing != finishing_) {
        finishing_ = finishing;
        lastPercent_ = -1;
    }
    if (percent == lastPercent_) return;
    // Plain lines only every ten percent, so that a log stays readable.
    if (!progressBar_ && lastPercent_ >= 0 && percent / 10 == lastPercent_ / 10 && percent != 100) return;
    lastPercent_ = percent;
    const char* phase = finishing ? "multiplexing " : "";
    if (progressBar_) {
        constexpr int kWidth = 40;
        const int filled = percent * kWidth / 100;
        std::cerr << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
                  << std::string(static_cast<std::size_t>(kWidth - filled), '.') << "] " << percent << "% " << phase
                  << current_ << "   " << std::flush;
        barShown_ = true;
    } else {
        std::cerr << current_ << ": " << phase << percent << "%\n";
    }
}

void TerminalFrontEnd::Send(PrivateMessage message, std::uintptr_t wParam, std::intptr_t) {
    std::lock_guard guard(lock_);
    switch (message) {
    case UM_PROGRESS:
        if (wParam != static_cast<std::uintptr_t>(kQueueWorkedOff)) ShowProgress(static_cast<int>(wParam), false);
        break;
    case UM_FINISH_PROGRESS:
        ShowProgress(static_cast<int>(wParam), true);
        break;
    case UM_FRAMES_START:
        lastPercent_ = -1;
        finishing_ = false;
        ShowProgress(0, false);
        break;
    case UM_ITEM_DONE:
        HandleItemDone(context_, reinterpret_cast<const ConvertItem*>(wParam));
        break;
    default:
        break;
    }
}

void TerminalFrontEnd::UpdateRow(ConvertItem& item) {
    std::lock_guard guard(lock_);
    UpdateEntryRow(context_, item);
    switch (item.status) {
    case ItemStatus::Converting:
        current_ = item.inputPath.filename().string();
        lastPercent_ = -1;
        std::cerr << "Converting " << item.inputPath.string() << " -> " << item.outputPath.string() << "\n";
        break;
    case ItemStatus::Completed:
    case ItemStatus::Canceled:
    case ItemStatus::Error:
        EndProgressLine();
        std::cerr << StatusText(item.status) << ": " << item.inputPath.string() << "\n";
        if (item.status == ItemStatus::Completed) ++completed_;
        if (item.status == ItemStatus::Canceled) ++canceled_;
        if (item.status == ItemStatus::Error) ++failed_;
        break;
    default:
        break;
    }
}

void TerminalFrontEnd::ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon) {
    std::lock_guard guard(lock_);
    EndProgressLine();
    const std::string label = caption.empty() ? (icon == MessageIcon::Warning ? "Warning" : "Error") : caption;
    std::cerr << "vantorm-cli: " << label << ": " << text << "\n";
}

bool TerminalFrontEnd::AskYesNo(const std::string& text, const std::string& caption) {
    if (!interactive_) return false;
    std::cerr << caption << ": " << text << " [y/N] " << std::flush;
    std::string line;
    return ReadLine(line, -1) && !line.empty() && (line[0] == 'y' || line[0] == 'Y');
}

int TerminalFrontEnd::AskAfterFailure() {
    // Without a terminal to ask, the remaining entries are not converted.
    if (!interactive_) return 0;
    {
        std::lock_guard guard(lock_);
        EndProgressLine();
    }
    std::cerr << "When converting, an error occurred. Convert the remaining entries? [y/N] " << std::flush;
    std::string line;
    return ReadLine(line, -1) && !line.empty() && (line[0] == 'y' || line[0] == 'Y') ? 1 : 0;
}

std::optional<int> TerminalFrontEnd::AskStop() {
    // The command line stops everything on Ctrl-C; the partial MPEG output is multiplexed.
    return 1;
}

bool TerminalFrontEnd::ConfirmShutdown() {
    std::cerr << "The computer will be shut down in 10 seconds";
    if (interactive_) std::cerr << " (press Enter to cancel)";
    std::cerr << ".\n";
    for (int seconds = 10; seconds > 0; --seconds) {
        std::cerr << "\rShutting down in " << seconds << " s " << std::flush;
        if (interactive_) {
            std::string line;
            if (ReadLine(line, 1000)) {
                std::cerr << "\nShutdown canceled.\n";
                return false;
            }
        } else {
            sleep(1);
        }
    }
    std::cerr << "\rShutting down in 0 s\n";
    return true;
}

}  // namespace vantorm
