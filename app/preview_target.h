#pragma once

#include <cstddef>
#include <cstdint>

namespace vantorm {

// Where the media reader hands the picture being converted, for the preview pane to draw. Called
// from the conversion thread; the picture is copied before the call returns.
class PreviewTarget {
public:
    virtual ~PreviewTarget() = default;
    // 32-bit BGRA pixels (the fourth byte unused), `stride` bytes from one row to the next; with
    // `bottomUp` the first row in memory is the bottom row of the picture.
    virtual void ShowPicture(const std::uint8_t* pixels, int width, int height, std::ptrdiff_t stride,
                             bool bottomUp) = 0;
    // Forgets the last picture: the pane shows its empty background.
    virtual void ClearPicture() = 0;
};

}  // namespace vantorm
