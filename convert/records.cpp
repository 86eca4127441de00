#include "convert/records.h"

namespace vantorm {

std::string_view TabText(OutputType type) {
    switch (type) {
    case OutputType::AVI: return "->AVI";
    case OutputType::MPEG1: return "->MPEG1";
    case OutputType::VCD: return "->VCD";
    case OutputType::MPEG2: return "->MPEG2";
    case OutputType::DVD: return "->DVD";
    case OutputType::SVCD: return "->SVCD";
    }
    return "";
}

std::string_view OutputExtension(OutputType type) { return type == OutputType::AVI ? ".avi" : ".mpg"; }

std::string_view StatusText(ItemStatus status) {
    switch (status) {
    case ItemStatus::Idle: return "";
    case ItemStatus::Queueing: return "Queueing";
    case ItemStatus::Converting: return "Converting";
    case ItemStatus::Completed: return "Completed";
    case ItemStatus::Canceled: return "Canceled";
    case ItemStatus::Error: return "Error";
    }
    return "";
}

std::string_view FailurePolicyText(FailurePolicy policy) {
    switch (policy) {
    case FailurePolicy::Prompt: return "Prompt me what to do";
    case FailurePolicy::Continue: return "Continue convert the remain items";
    case FailurePolicy::StopRemaining: return "Do not convert the remain items";
    }
    return "";
}

bool IsMpegType(OutputType type) { return type != OutputType::AVI; }

int MpegFormatIndex(OutputType type) { return static_cast<int>(type) - 1; }

std::string FourccText(std::uint32_t fourcc) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((fourcc >> (8 * i)) & 0xFF);
        text.push_back(c >= 32 && c < 127 ? c : '?');
    }
    return text;
}

}  // namespace vantorm
