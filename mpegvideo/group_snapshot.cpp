// The group re-encoding side of the video encoder: the state saved at each group's start, the
// decision after each group, and the rewind that codes a group again.
#include "mpegvideo/video_encoder.h"

namespace vantorm {

void VideoEncoder::SaveGroupStart() {
    GroupSnapshot& s = groupStart_;
    out_.SavePosition(s.writer, s.undoBuffer);
    s.newReference = newReference_;
    s.oldReference = oldReference_;
    s.auxReference = auxReference_;
    s.newSource = newSource_;
    s.oldSource = oldSource_;
    s.auxSource = auxSource_;
    s.prediction = prediction_;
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
    oldReference_ = s.oldReference;
    auxReference_ = s.auxReference;
    newSource_ = s.newSource;
    oldSource_ = s.oldSource;
    auxSource_ = s.auxSource;
    prediction_ = s.prediction;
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
