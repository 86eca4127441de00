#pragma once

#include <cstdint>

#include "mpegaudio/bitstream_writer.h"
#include "mpegvideo/quantiser_matrices.h"
#include "mpegvideo/video_geometry.h"
#include "mpegvideo/video_parameters.h"

namespace vantorm {

// Zero bits up to the next byte boundary (every start code is byte-aligned).
void AlignToByte(BitstreamWriter& out);

// The 18 + 12 bits of the rate carried by sequence headers, in units of 400 bit/s.
std::uint32_t SequenceBitRateValue(const VideoParameters& video);

// Sequence header, and for MPEG-2 the sequence extension and (when enabled) the display extension.
void WriteSequenceHeader(BitstreamWriter& out, const VideoParameters& video, const VideoGeometry& geometry,
                         const QuantiserMatrix& intraMatrix, const QuantiserMatrix& nonIntraMatrix);

// Group of pictures header for the group whose first frame is groupFirstFrame.
void WriteGroupHeader(BitstreamWriter& out, const VideoParameters& video, int groupFirstFrame, bool closedGop);

// The time_code field for a frame count.
std::uint32_t GroupTimeCode(const VideoParameters& video, int frames);

// The values of one picture's header and coding extension.
struct PictureHeaderValues {
    int temporal_reference = 0;
    int picture_coding_type = 1;
    int vbv_delay = 0xFFFF;
    int f_code[2][2] = {{15, 15}, {15, 15}};  // [forward/backward][horizontal/vertical]
    int top_field_first = 0;
    int repeat_first_field = 0;
    int progressive_frame = 1;
    int frame_pred_frame_dct = 1;
    int q_scale_type = 0;
    int intra_vlc_format = 0;
    int alternate_scan = 0;
    int picture_structure = 3;  // 1 top field, 2 bottom field, 3 frame
};

// The picture start code alone: the VBV delay is computed right after it.
void WritePictureStartCode(BitstreamWriter& out);
// The rest of the picture header, then for MPEG-2 the coding extension, the picture display
// extension when enabled, and SuperVCD user data on I pictures when enabled.
void WritePictureHeaderBody(BitstreamWriter& out, const VideoParameters& video, const PictureHeaderValues& picture);

// Slice header for a macroblock row with the quantiser_scale_code to start with.
void WriteSliceHeader(BitstreamWriter& out, int row, int quantiser_scale_code);

void WriteSequenceEnd(BitstreamWriter& out);

}  // namespace vantorm
