#pragma once

#include <cstdint>

#include <vector>

#include "mpegvideo/macroblock_info.h"
#include "mpegvideo/picture_order.h"
#include "mpegvideo/thread_pool.h"
#include "mpegvideo/video_geometry.h"
#include "mpegvideo/video_parameters.h"

namespace vantorm {

class BitstreamWriter;

// The per-picture values the VBV timing needs.
struct PictureTiming {
    PictureType type = PictureType::I;
    bool top_field_first = false;
    bool repeat_first_field = false;
    bool fieldPicture = false;  // one field of a frame coded as two field pictures
    bool firstField = false;    // the first of those two
};

// Constant-bit-rate control: a bit budget per group, a target per picture from the complexities
// of I, P and B pictures, and a quantiser per macroblock from a virtual buffer modulated by
// activity; VBV delay and picture size bounds; the bit-rate measurement over one-second windows.
class RateControl {
public:
    void Start(const VideoParameters& video);
    void StartGroup(int np, int nb);
    // Before the picture header; bitCount is the writer's count.
    void StartPicture(PictureType type, double bitCount);
    // Quantiser scale of the first slice.
    int PictureQuantiser(bool nonLinear);
    // Quantiser scale of macroblock j of n with activity act.
    int MacroblockQuantiser(int j, int n, double act, double bitCount, bool nonLinear);
    // The scale a macroblock was written with: it joins the picture's sum and becomes the last one.
    void RecordMacroblock(int mquant);
    // After the last macroblock: stuffs the picture up to the VBV minimum and updates the model.
    void EndPicture(BitstreamWriter& writer, PictureType type, int macroblocks);
    // Inside the picture header, after its start code: the vbv_delay value to write.
    int ComputeVbvDelay(const PictureTiming& timing, double bitCount);
    // After every frame, in both modes.
    void MeasureFrame(double bitCount);
    // The busiest window's bits at the end of the stream; a stream shorter than one window is
    // measured over its frames, scaled to a whole window.
    double MeasuredPeakBits(double bitCount) const;

    // State, for tests and statistics.
    double R = 0;
    int Np = 0, Nb = 0;
    int Xi = 0, Xp = 0, Xb = 0;
    int d0i = 0, d0p = 0, d0b = 0;
    int r = 0;
    double avg_act = 0;
    double T = 0;
    double d = 0;
    double S0 = 0;
    double Qsum = 0, actsum = 0;
    int lastMquant = 0;
    double minPictureBits = 0, maxPictureBits = 999999999.0;
    double floorTarget = 0;
    double decodingTime = 0;
    double nextReferenceDelay = 0;
    double bitcntEop = 0;
    double vbvMaximumDelay = 0;
    int vbv_delay = 0;
    double largestWindowBits = 0;

private:
    // The smallest target of a picture when the group's budget runs out.
    double FloorTarget() const;
    // The time a picture is displayed for; a field picture counts as its whole frame when
    // asFrame is set.
    double DisplayTime(const PictureTiming& timing, bool asFrame = false) const;

    VideoParameters video_;
    int windowLength_ = 25;
    int windowFrames_ = 0;
    double windowStartBits_ = 0;
};

// 1 + the smallest variance of the four 8x8 luma blocks of a macroblock (and, in interlaced frame
// pictures, of its four field blocks), on source samples.
// Runs with SIMD instructions where the build has them; MacroblockActivityPlain defines the result.
double MacroblockActivity(const std::uint8_t* luma, int stride, bool fieldBlocksToo);
double MacroblockActivityPlain(const std::uint8_t* luma, int stride, bool fieldBlocksToo);
// The activity of every macroblock of a picture of the given geometry, into its records; with a
// pool the macroblock rows are shared among its threads.
void ComputeActivities(const VideoGeometry& geometry, const Picture& source, bool fieldBlocksToo,
                       std::vector<MacroblockInfo>& macroblocks, ThreadPool* pool = nullptr);
// ComputeActivities for the macroblock rows firstRow .. endRow - 1 only.
void ComputeActivitiesRows(const VideoGeometry& geometry, const Picture& source, bool fieldBlocksToo,
                           std::vector<MacroblockInfo>& macroblocks, int firstRow, int endRow);

}  // namespace vantorm
