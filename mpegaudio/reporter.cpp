#include "mpegaudio/reporter.h"

namespace vantorm {

Reporter::Reporter(ErrorSink* errors, ProgressSink* progress) : errors_(errors), progress_(progress) {}

void Reporter::ReportError(const std::string& text) {
    std::lock_guard guard(lock_);
    if (errorDisplay_ && errors_ != nullptr) errors_->ShowError(text);
}

void Reporter::ReportProgress(int percent) {
    std::lock_guard guard(lock_);
    if (progressReporting_ && progress_ != nullptr) progress_->ShowProgress(percent);
}

std::string FormatMessage(const std::string& pattern, const std::string& argument) {
    std::string text = pattern;
    const auto at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, argument);
    return text;
}

RecordingReporter::RecordingReporter() {
    SetErrorSink(this);
    SetProgressTarget(this);
}

}  // namespace vantorm
