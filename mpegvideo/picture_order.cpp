#include "mpegvideo/picture_order.h"

#include <algorithm>

namespace vantorm {

PicturePlan PlanPicture(int i, int frameCount, int n, int m) {
    PicturePlan plan;
    plan.groupFirstFrame = std::max(0, n * ((i + m - 1) / n) - (m - 1));
    const int f0 = plan.groupFirstFrame;
    if (i > 0 && (i - 1) % m != 0) {
        plan.type = PictureType::B;
        plan.frame = i - 1;
        plan.motionEntry = (i - 2) % m + 1;
    } else {
        plan.frame = i == 0 ? 0 : std::min(i + m - 1, frameCount - 1);
        if (i == f0) {
            plan.type = PictureType::I;
            plan.startsGroup = true;
            plan.closedGop = i == 0;
            int pictures = f0 == 0 ? n - (m - 1) : n;
            pictures = std::min(pictures, frameCount - f0);
            plan.groupPictures = pictures;
            plan.np = (f0 == 0 ? (pictures + 2 * (m - 1)) / m : (pictures + m - 1) / m) - 1;
            plan.nb = pictures - plan.np - 1;
        } else {
            plan.type = PictureType::P;
        }
    }
    plan.temporal_reference = plan.frame - f0;
    return plan;
}

}  // namespace vantorm
