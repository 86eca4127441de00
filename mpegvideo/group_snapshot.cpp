// The group re-encoding side of the video encoder: the state saved at each group's start, the
// decision after each group, and the rewind that codes a group again.
#include "mpegvideo/video_encoder.h"

namespace vantorm {

// A group starts with its I picture, which makes the new reference the old one and
// reconstructs into the other; B pictures reconstruct into the auxiliary picture, and every
// picture predicts all its macroblocks afresh. So of the pictures only the new reference is read
// again after a rewind before it is written. The source pictures belong to the frame input, which
// keeps them unchanged while the group is coded: they are the reference frame before the group
// and the group's own frames, all within its store of the last N + 1 frames taken.
void VideoEncoder::SaveGroupStart() {
    GroupSnapshot& s = groupStart_;
    out_.SavePosition(s.writer, s.undoBuffer);
    s.newReference = newReference_;
    s.newSource = newSource_;
    s.oldSource = oldSource_;
    s.auxSource = auxSource_;
    s.macroblocks = macroblocks_;
    s.coder = coder_;
    s.motion = motion_;
    s.fieldMotion[0] = fieldMotion_[0];
    s.fieldMotion[1] = fieldMotion_[1];
    s.motionTable = video_.motion;
    s.rateControl = rateControl_;
    s.codedPictures = codedPictures_.size();
    s.picturesCoded = picturesCoded_;
}

void VideoEncoder::RestoreGroupStart() {
    const GroupSnapshot& s = groupStart_;
    rateControl_ = s.rateControl;
    codedPictures_.resize(s.codedPictures);
    out_.RestorePosition(s.writer, s.undoBuffer);
    picturesCoded_ = s.picturesCoded;
    newReference_ = s.newReference;
    newSource_ = s.newSource;
    oldSource_ = s.oldSource;
    auxSource_ = s.auxSource;
    macroblocks_ = s.macroblocks;
    coder_ = s.coder;
    motion_ = s.motion;
    fieldMotion_[0] = s.fieldMotion[0];
    fieldMotion_[1] = s.fieldMotion[1];
    video_.motion = s.motionTable;
}

void VideoEncoder::DecideGroup() {
    const double groupBits = out_.TotalBits() - groupStart_.writer.totalBits;
    if (groups_.Decide(groupBits) == GroupReencoding::Verdict::Reencode) {
        RestoreGroupStart();
        return;
    }
    SaveGroupStart();
}

bool VideoEncoder::RecodeGroup() {
    if (!running_ || !reencoding_ || picturesCoded_ == groupStart_.picturesCoded) return false;
    RestoreGroupStart();
    return true;
}

}  // namespace vantorm
