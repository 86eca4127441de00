#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "convert/convert_context.h"
#include "convert/entry_converter.h"
#include "convert/front_end.h"
#include "convert/policies.h"

namespace vantorm::test {

// A front-end that answers with preset choices and records what it was told.
class FakeFrontEnd : public ConvertFrontEnd {
public:
    explicit FakeFrontEnd(ConvertContext& context) : context_(context) {}

    void Send(PrivateMessage message, std::uintptr_t wParam, std::intptr_t lParam) override {
        std::lock_guard guard(lock);
        sent.push_back({message, wParam, lParam});
        if (message == UM_ITEM_DONE) HandleItemDone(context_, reinterpret_cast<const ConvertItem*>(wParam));
    }
    void UpdateRow(ConvertItem& item) override { UpdateEntryRow(context_, item); }
    void ShowMessage(const std::string& text, const std::string&, MessageIcon) override {
        std::lock_guard guard(lock);
        messages.push_back(text);
    }
    bool AskYesNo(const std::string& text, const std::string&) override {
        messages.push_back(text);
        return yes;
    }
    int AskAfterFailure() override {
        ++failureDialogs;
        return failureChoice;
    }
    std::optional<int> AskStop() override {
        ++stopDialogs;
        if (beforeStopAnswer) beforeStopAnswer();
        return stopChoice;
    }
    bool ConfirmShutdown() override {
        ++countdowns;
        return confirmShutdown;
    }

    struct Sent {
        PrivateMessage message;
        std::uintptr_t wParam;
        std::intptr_t lParam;
    };
    int Count(PrivateMessage message) {
        std::lock_guard guard(lock);
        int n = 0;
        for (const Sent& s : sent) n += s.message == message;
        return n;
    }

    std::mutex lock;
    std::vector<Sent> sent;
    std::vector<std::string> messages;
    int failureChoice = 0;
    int failureDialogs = 0;
    std::optional<int> stopChoice = 0;
    std::function<void()> beforeStopAnswer;
    int stopDialogs = 0;
    bool confirmShutdown = true;
    int countdowns = 0;
    bool yes = true;

private:
    ConvertContext& context_;
};

class FakeShutdown : public SystemShutdown {
public:
    bool PowerOff() override {
        ++calls;
        return true;
    }
    int calls = 0;
};

// Converts entries by a rule: those whose input name contains "bad" fail; `during` runs inside.
class FakeConverter : public EntryConverter {
public:
    bool ConvertEntry(ConvertItem& item) override {
        converted.push_back(item.inputPath.filename().string());
        if (during) during(item);
        return item.inputPath.filename().string().find("bad") == std::string::npos;
    }
    std::vector<std::string> converted;
    std::function<void(ConvertItem&)> during;
};

}  // namespace vantorm::test
