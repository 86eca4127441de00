#pragma once

namespace vantorm {

// picture_coding_type values.
enum class PictureType : int { I = 1, P = 2, B = 3 };

// What the coding step does for the i-th coded picture: its type, the display number of its frame
// (counted from the first frame), and for an I picture the size of the group it starts.
struct PicturePlan {
    PictureType type = PictureType::I;
    int frame = 0;
    int groupFirstFrame = 0;  // f0, the display number of the group's first frame
    int temporal_reference = 0;
    bool startsGroup = false;
    bool closedGop = false;
    int groupPictures = 0;  // pictures of the group (I pictures only)
    int np = 0;             // P pictures of the group
    int nb = 0;             // B pictures of the group
    int motionEntry = 0;    // entry of the motion table: 0 for P, n for the n-th B after a reference
};

// Coding order with N pictures per group and reference distance M: each reference picture comes
// before the B pictures displayed ahead of it; the last reference is capped at the last frame.
PicturePlan PlanPicture(int picturesCoded, int frameCount, int gopLength, int ipDistance);

}  // namespace vantorm
