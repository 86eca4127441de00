// The field-picture side of the video encoder: each frame coded as two field pictures, the
// second field of an I frame as a P field that predicts from the first.
#include <cstddef>

#include "mpegvideo/field_pictures.h"
#include "mpegvideo/picture_writer.h"
#include "mpegvideo/prediction.h"
#include "mpegvideo/video_encoder.h"

namespace vantorm {

void VideoEncoder::AllocateFieldPictures() {
    fieldGeometry_ = FieldGeometry(geometry_);
    for (Picture* picture : {&fieldSource_, &fieldPrediction_, &fieldReconstruction_, &fieldForwardSource_,
                             &fieldForwardReference_, &fieldBackwardSource_, &fieldBackwardReference_})
        picture->Allocate(fieldGeometry_);
    fieldMacroblocks_.assign(static_cast<std::size_t>(fieldGeometry_.Macroblocks()), MacroblockInfo{});
}

bool VideoEncoder::CodeFieldPictures(const PicturePlan& plan, const PictureHeaderValues& frameHeader,
                                     const Picture& source, Picture& reconstruction) {
    const int firstParity = video_.top_field_first ? 0 : 1;
    const MotionEntry& entry = video_.motion[static_cast<std::size_t>(plan.motionEntry)];
    for (int n = 0; n < 2; ++n) {
        const int parity = n == 0 ? firstParity : 1 - firstParity;
        // The second field of an I frame is a P field predicted from the first one.
        const bool fromFirstField = plan.type == PictureType::I && n == 1;
        const PictureType type = fromFirstField ? PictureType::P : plan.type;

        PictureHeaderValues header = frameHeader;
        header.picture_structure = parity == 0 ? kTopField : kBottomField;
        header.picture_coding_type = static_cast<int>(type);
        header.top_field_first = 0;
        header.repeat_first_field = 0;
        header.progressive_frame = 0;
        header.frame_pred_frame_dct = 0;
        if (fromFirstField) {
            header.f_code[0][0] = entry.forward_hor_f_code;
            header.f_code[0][1] = entry.forward_vert_f_code;
        }

        // References: the first field of this frame, or the fields of the same parity of the
        // reference frames.
        ExtractField(geometry_, source, parity, fieldSource_);
        MotionPictures pictures;
        pictures.current = &fieldSource_;
        if (fromFirstField) {
            ExtractField(geometry_, source, 1 - parity, fieldForwardSource_);
            ExtractField(geometry_, reconstruction, 1 - parity, fieldForwardReference_);
        } else if (type != PictureType::I) {
            ExtractField(geometry_, oldSource_, parity, fieldForwardSource_);
            ExtractField(geometry_, oldReference_, parity, fieldForwardReference_);
        }
        if (type == PictureType::B) {
            ExtractField(geometry_, newSource_, parity, fieldBackwardSource_);
            ExtractField(geometry_, newReference_, parity, fieldBackwardReference_);
        }
        pictures.oldSource = &fieldForwardSource_;
        pictures.oldReference = &fieldForwardReference_;
        pictures.newSource = &fieldBackwardSource_;
        pictures.newReference = &fieldBackwardReference_;
        MotionEstimator& motion = fieldMotion_[parity];
        motion.EstimatePicture(type, pictures, entry, fieldMacroblocks_);
        if (motion.Hierarchical() && type != PictureType::I) motion.AdjustFCodes(type, header.f_code);

        const int forwardSelect = fromFirstField ? 1 - parity : parity;
        for (MacroblockInfo& mb : fieldMacroblocks_) {
            mb.motion_type = kMotionFrame;  // one 16 x 16 prediction from one field
            mb.dct_type = 0;
            mb.field_select[0][0] = forwardSelect;
            mb.field_select[0][1] = parity;
            // A P macroblock without motion predicts from the field of its own parity; from
            // the other field it needs an explicit zero vector.
            if (type == PictureType::P && forwardSelect != parity && !(mb.mb_type & (kMbIntra | kMbForward))) {
                mb.mb_type |= kMbForward;
                mb.MV[0][0][0] = mb.MV[0][0][1] = 0;
            }
        }
        Predict(fieldGeometry_, fieldMacroblocks_, &fieldForwardReference_, &fieldBackwardReference_,
                fieldPrediction_);
        fieldCoder_.Transform(fieldSource_, fieldPrediction_, fieldMacroblocks_);

        const double pictureStart = out_.TotalBits();
        WritePictureStartCode(out_);
        WritePictureHeaderBody(out_, video_, header);
        const int mquant = QuantiserScaleValue(CurrentQuantiser(), header.q_scale_type);
        PictureWriter writer(out_, reporter_, video_, fieldGeometry_);
        if (!writer.WriteSlices(header, fieldMacroblocks_, fieldCoder_, nullptr, mquant)) return false;
        fieldCoder_.Reconstruct(fieldMacroblocks_, fieldPrediction_, video_.intra_dc_precision,
                                fieldReconstruction_);
        InsertField(geometry_, fieldReconstruction_, parity, reconstruction);
        codedPictures_.push_back({type, plan.frame, plan.temporal_reference, header.vbv_delay,
                                  out_.TotalBits() - pictureStart});
    }
    rateControl_.MeasureFrame(out_.TotalBits());
    if (out_.WriteError()) {
        reporter_.ReportError("Unable to write to video stream.");
        return false;
    }
    lastType_ = plan.type;
    return true;
}

}  // namespace vantorm
