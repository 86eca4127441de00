#pragma once

#include <cstdint>
#include <vector>

struct AVFrame;
struct SwsContext;

namespace vantorm {

// Scales a decoded picture (bicubic) into 32-bit RGB rows (bytes blue, green, red, unused).
class PictureConverter {
public:
    PictureConverter() = default;
    ~PictureConverter();
    PictureConverter(const PictureConverter&) = delete;
    PictureConverter& operator=(const PictureConverter&) = delete;

    // Writes width × height pixels into destination, rows width × 4 bytes apart: the top row
    // first with topRowFirst, else the bottom row first.
    bool Convert(const AVFrame& picture, int width, int height, bool topRowFirst, std::uint8_t* destination);

private:
    SwsContext* scaler_ = nullptr;
    std::vector<std::uint8_t> rows_;
};

}  // namespace vantorm
