#pragma once

#include <cstddef>
#include <cstdint>

namespace vantorm {

// Where the video reader paints the current picture: the preview pane of the GUI. Called on the
// thread that reads the file; a sink that draws elsewhere copies the pixels.
class PreviewSink {
public:
    virtual ~PreviewSink() = default;
    // A 32-bit picture (bytes blue, green, red, unused), top row first, rows stride bytes apart;
    // the pointer is valid only during the call.
    virtual void ShowPicture(const std::uint8_t* pixels, int width, int height, std::size_t stride) = 0;
};

}  // namespace vantorm
