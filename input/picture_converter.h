#pragma once

#include <cstdint>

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

    // How many scalers have been set up so far: one per change of source or output shape.
    int ScalersMade() const { return scalersMade_; }

private:
    // The shape the current scaler was made for. swscale's own cache compares the formats it
    // rewrote internally (the unused byte of BGR0 becomes alpha), so it would rebuild the
    // scaler for every picture; this key keeps one scaler as long as the shapes stay.
    struct Shape {
        int sourceWidth = 0;
        int sourceHeight = 0;
        int sourceFormat = -1;
        int width = 0;
        int height = 0;
        bool operator==(const Shape&) const = default;
    };

    SwsContext* scaler_ = nullptr;
    Shape shape_;
    int scalersMade_ = 0;
};

}  // namespace vantorm
