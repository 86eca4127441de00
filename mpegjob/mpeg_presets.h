#pragma once

#include "mpegjob/encoder_settings.h"
#include "mpegvideo/video_parameters.h"

namespace vantorm {

// Fills the settings with the fixed preset of a format in its PAL or NTSC form, including the
// derived motion ranges and the automatic bit rate (which acts only once a picture size is known).
void ApplyPreset(EncoderSettings& settings, MpegFormat format, bool pal, int width = 0, int height = 0);

// Motion table entries 0 .. M-1 from the largest pel movements per frame and M.
void DeriveMotionRanges(VideoParameters& video);
int HorizontalFCodeForRange(int range, const VideoParameters& video);
int VerticalFCodeForRange(int range, const VideoParameters& video);

// With auto_bit_rate set and a picture size: the bit rate, the VBV buffer size and the
// multiplexer's video buffer from the format and the picture size. Otherwise nothing changes.
void ApplyAutomaticBitRate(EncoderSettings& settings, int width, int height);

// The job's format index (0 MPEG-1, 1 VideoCD, 2 MPEG-2, 3 DVD, 4 SuperVCD) as an MpegFormat;
// false for an index outside 0..4.
bool MpegFormatOfJobIndex(int formatIndex, MpegFormat& format);

// The job's video overrides after the preset: bit rate in kbit/s and, when the caller's frame
// rate is within 0.01 of an MPEG rate, the frame rate code and the caller's frame rate itself.
void ApplyJobVideoOverrides(VideoParameters& video, int videoKbps, double frameRate);

// The Layer II bit rate in kbit/s of a bit rate index 1..13 (0 otherwise).
int AudioKbpsOfIndex(int bitrateIndex);

}  // namespace vantorm
