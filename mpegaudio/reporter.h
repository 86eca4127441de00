#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace vantorm {

// Where error texts go when they are shown (a message box, stderr, a test record).
class ErrorSink {
public:
    virtual ~ErrorSink() = default;
    virtual void ShowError(const std::string& text) = 0;
};

// The window that receives finishing progress while the encode job multiplexes.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void ShowProgress(int percent) = 0;
};

// Carries failures and finishing progress from the encoders and the multiplexer to the front-end;
// reports are serialised, so the audio and the video encoder may report from their own threads.
// The encode job owns one and hands it to every component it drives. Errors are shown only while
// the error-display switch is on; progress only while reporting is on and a target exists.
class Reporter {
public:
    explicit Reporter(ErrorSink* errors = nullptr, ProgressSink* progress = nullptr);
    virtual ~Reporter() = default;

    void SetErrorSink(ErrorSink* errors) { errors_ = errors; }
    void SetProgressTarget(ProgressSink* progress) { progress_ = progress; }
    void SetErrorDisplay(bool on) { errorDisplay_ = on; }
    bool ErrorDisplay() const { return errorDisplay_; }
    void SetProgressReporting(bool on) { progressReporting_ = on; }
    bool ProgressReporting() const { return progressReporting_; }

    void ReportError(const std::string& text);
    void ReportProgress(int percent);

private:
    std::mutex lock_;  // the encoders may report from two threads
    ErrorSink* errors_;
    ProgressSink* progress_;
    bool errorDisplay_ = true;
    bool progressReporting_ = false;
};

// Replaces the first "%s" of a message pattern by the argument (the failure messages name a path).
std::string FormatMessage(const std::string& pattern, const std::string& argument);

// A reporter for tests: it keeps every error text shown and every progress value sent.
class RecordingReporter : public Reporter, private ErrorSink, private ProgressSink {
public:
    RecordingReporter();
    std::vector<std::string> errors;
    std::vector<int> progress;

private:
    void ShowError(const std::string& text) override { errors.push_back(text); }
    void ShowProgress(int percent) override { progress.push_back(percent); }
};

}  // namespace vantorm
