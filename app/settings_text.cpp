#include "app/settings_text.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>

namespace vantorm {
namespace {

constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// Leading digits from `pos` on, saturated at kInt32Max; `pos` moves past them.
std::int64_t ReadDigits(const std::string& text, std::size_t& pos, int* count = nullptr) {
    std::int64_t value = 0;
    int digits = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
        if (value <= kInt32Max) value = value * 10 + (text[pos] - '0');
        ++pos;
        ++digits;
    }
    if (count != nullptr) *count = digits;
    return value > kInt32Max ? kInt32Max : value;
}

std::size_t SkipSpaces(const std::string& text) {
    std::size_t pos = 0;
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    return pos;
}

}  // namespace

std::int32_t ReadCount(const std::string& text) {
    std::size_t pos = SkipSpaces(text);
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
    const std::int64_t value = ReadDigits(text, pos);
    return negative ? 0 : static_cast<std::int32_t>(value);
}

PictureSize ReadPictureSize(const std::string& width, const std::string& height) {
    // The largest multiple of 16 that fits, so that raising never overflows.
    constexpr std::int32_t kLargest = static_cast<std::int32_t>(kInt32Max / 16 * 16);
    auto raise = [](std::int32_t v) { return v > kLargest ? kLargest : (v + 15) / 16 * 16; };
    PictureSize size{raise(ReadCount(width)), raise(ReadCount(height))};
    if (size.width == 0 || size.height == 0) size = {};
    return size;
}

FrameRate ReadFrameRate(const std::string& text) {
    std::size_t pos = SkipSpaces(text);
    if (pos < text.size() && text[pos] == '-') return {};  // a negative rate means nothing: automatic
    if (pos < text.size() && text[pos] == '+') ++pos;
    double value = static_cast<double>(ReadDigits(text, pos));
    if (text.find('.') != std::string::npos && pos < text.size() && text[pos] == '.') {
        ++pos;
        int count = 0;
        double fraction = 0;
        double unit = 0.1;
        while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
            if (count < 15) fraction += (text[pos] - '0') * unit;
            unit /= 10;
            ++pos;
            ++count;
        }
        value += fraction;
    }
    // rate is value * 1000 in 32 bits; larger rates are capped there.
    const double thousandths = std::round(value * 1000);
    if (thousandths <= 0) return {};
    const double capped = thousandths > static_cast<double>(kInt32Max) ? static_cast<double>(kInt32Max) : thousandths;
    return {static_cast<std::int32_t>(capped), 1000};
}

std::string FrameRateText(std::int32_t rate, std::int32_t scale) {
    if (rate == 0 || scale == 0) return "Auto";
    const double f = static_cast<double>(rate) / static_cast<double>(scale);
    const long long thousandths = std::llround(f * 1000);
    char text[48];
    std::snprintf(text, sizeof text, "%s%lld.%03lld", thousandths < 0 ? "-" : "", std::llabs(thousandths) / 1000,
                  std::llabs(thousandths) % 1000);
    return text;
}

std::string CountText(std::int64_t value, const char* zeroText) {
    return value == 0 ? std::string(zeroText) : std::to_string(value);
}

}  // namespace vantorm
