#pragma once

namespace vantorm {

// mb_type bits.
inline constexpr int kMbIntra = 1;
inline constexpr int kMbPattern = 2;
inline constexpr int kMbBackward = 4;
inline constexpr int kMbForward = 8;
inline constexpr int kMbQuant = 16;

// frame_motion_type values of frame pictures.
inline constexpr int kMotionField = 1;
inline constexpr int kMotionFrame = 2;
inline constexpr int kMotionDualPrime = 3;
// 16 x 8 prediction of field pictures: the upper and lower halves each with their own vector and
// reference field (sent as field_motion_type 2; field pictures send 16 x 16 prediction as 1).
inline constexpr int kMotion16x8 = 4;

// What motion estimation and coding decided for one macroblock.
struct MacroblockInfo {
    int mb_type = 0;
    int motion_type = kMotionFrame;
    int dct_type = 0;
    int mquant = 0;
    int cbp = 0;
    int skipped = 0;
    int MV[2][2][2] = {};  // [first/second][forward/backward][x, y], half-pels
    int field_select[2][2] = {};
    int dmvector[2] = {};
    double act = 0;
    int var = 0;
};

}  // namespace vantorm
