#pragma once

#include "input/preview_sink.h"

namespace vantorm {

// The preview pane as the media reader sees it: it takes the picture being converted (from the
// conversion thread; the pixels are copied before the call returns) and can forget it.
class PreviewTarget : public PreviewSink {
public:
    // Forgets the last picture: the pane shows its empty background.
    virtual void ClearPicture() = 0;
};

}  // namespace vantorm
