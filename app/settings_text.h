#pragma once

#include <cstdint>
#include <string>

namespace vantorm {

// How the settings pages read and show the numbers typed into their boxes.

// The leading decimal integer of a text (an optional sign, then digits; none gives 0), saturated to
// the 32-bit range; negative values become 0.
std::int32_t ReadCount(const std::string& text);

// A picture size raised to a multiple of 16; if either side is then 0, both are.
struct PictureSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};
PictureSize ReadPictureSize(const std::string& width, const std::string& height);

// A frame rate as rate / scale: "29.970" gives 29970/1000, "25." gives 25000/1000, "Auto" or 0
// gives 0/0.
struct FrameRate {
    std::int32_t rate = 0;
    std::int32_t scale = 0;
};
FrameRate ReadFrameRate(const std::string& text);
// "Auto" when rate or scale is 0, else the rate with three decimals ("29.970").
std::string FrameRateText(std::int32_t rate, std::int32_t scale);

// "Auto" (or another word standing for 0) when the value is 0, else its decimal text.
std::string CountText(std::int64_t value, const char* zeroText);

}  // namespace vantorm
