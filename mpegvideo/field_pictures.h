#pragma once

#include "mpegvideo/video_geometry.h"

namespace vantorm {

// picture_structure values.
inline constexpr int kTopField = 1;
inline constexpr int kBottomField = 2;
inline constexpr int kFramePicture = 3;

// The geometry of one field of an interlaced frame: half the lines and macroblock rows.
VideoGeometry FieldGeometry(const VideoGeometry& frame);

// Copies field parity (0 top, 1 bottom) of a frame into a picture of the field geometry.
void ExtractField(const VideoGeometry& frame, const Picture& source, int parity, Picture& field);
// Copies a picture of the field geometry into the lines of field parity of a frame.
void InsertField(const VideoGeometry& frame, const Picture& field, int parity, Picture& destination);

}  // namespace vantorm
