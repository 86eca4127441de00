#include "mpegvideo/field_pictures.h"

#include <cstring>

namespace vantorm {
namespace {

// Copies lines of width bytes; consecutive source and destination lines are the given steps apart.
void CopyLines(const std::uint8_t* source, int sourceStep, std::uint8_t* destination, int destinationStep, int width,
               int lines) {
    for (int line = 0; line < lines; ++line)
        std::memcpy(destination + static_cast<std::ptrdiff_t>(line) * destinationStep,
                    source + static_cast<std::ptrdiff_t>(line) * sourceStep, static_cast<std::size_t>(width));
}

}  // namespace

VideoGeometry FieldGeometry(const VideoGeometry& frame) {
    VideoGeometry field = frame;
    field.vertical_size = frame.vertical_size / 2;
    field.height = frame.height / 2;
    field.mb_height = frame.mb_height / 2;
    field.chroma_height = frame.chroma_height / 2;
    return field;
}

void ExtractField(const VideoGeometry& frame, const Picture& source, int parity, Picture& field) {
    for (int c = 0; c < 3; ++c) {
        const int width = c == 0 ? frame.width : frame.chroma_width;
        const int lines = (c == 0 ? frame.height : frame.chroma_height) / 2;
        CopyLines(source.Plane(c) + static_cast<std::ptrdiff_t>(parity) * width, 2 * width, field.Plane(c), width, width,
                  lines);
    }
}

void InsertField(const VideoGeometry& frame, const Picture& field, int parity, Picture& destination) {
    for (int c = 0; c < 3; ++c) {
        const int width = c == 0 ? frame.width : frame.chroma_width;
        const int lines = (c == 0 ? frame.height : frame.chroma_height) / 2;
        CopyLines(field.Plane(c), width, destination.Plane(c) + static_cast<std::ptrdiff_t>(parity) * width, 2 * width,
                  width, lines);
    }
}

}  // namespace vantorm
