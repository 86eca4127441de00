// The field-picture side of the video encoder: each frame coded as two field pictures, the
// second field of an I frame as a P field that predicts from the first.
#include <cstddef>

#include "mpegvideo/field_dual_prime.h"
#include "mpegvideo/field_pictures.h"
#include "mpegvideo/field_select_choice.h"
#include "mpegvideo/picture_writer.h"
#include "mpegvideo/prediction.h"
#include "mpegvideo/video_encoder.h"

namespace vantorm {

void VideoEncoder::AllocateFieldPictures() {
    fieldGeometry_ = FieldGeometry(geometry_);
    for (Picture* picture : {&fieldSource_, &fieldPrediction_, &fieldReconstruction_, &fieldForwardSource_,
                             &fieldForwardReference_, &fieldBackwardSource_, &fieldBackwardReference_,
                             &fieldForwardOpposite_, &fieldBackwardOpposite_})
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
            ExtractField(geometry_, *oldSource_, parity, fieldForwardSource_);
            ExtractField(geometry_, oldReference_, parity, fieldForwardReference_);
        }
        if (type == PictureType::B) {
            ExtractField(geometry_, *newSource_, parity, fieldBackwardSource_);
            ExtractField(geometry_, newReference_, parity, fieldBackwardReference_);
        }
        pictures.oldSource = &fieldForwardSource_;
        pictures.oldReference = &fieldForwardReference_;
        pictures.newSource = &fieldBackwardSource_;
        pictures.newReference = &fieldBackwardReference_;
        MotionEstimator& motion = fieldMotion_[parity];
        // The intra and no-motion decisions follow the choice of reference fields and modes.
        ThreadPool* pool = pool_.get();
        motion.EstimatePicture(type, pictures, entry, fieldMacroblocks_, pool, type == PictureType::I);
        if (motion.Hierarchical() && type != PictureType::I) motion.AdjustFCodes(type, header.f_code);

        const int forwardSelect = fromFirstField ? 1 - parity : parity;
        for (MacroblockInfo& mb : fieldMacroblocks_) {
            mb.motion_type = kMotionFrame;  // one 16 x 16 prediction from one field
            mb.dct_type = 0;
            mb.field_select[0][0] = forwardSelect;
            mb.field_select[0][1] = parity;
        }

        // The reference fields by direction and parity. The other-parity forward field of a P
        // field is the first field of this frame when it is the second field, else the other
        // field of the previous reference frame; a B field has both fields of both frames.
        const Picture* references[2][2] = {{nullptr, nullptr}, {nullptr, nullptr}};
        if (type != PictureType::I) {
            references[0][forwardSelect] = &fieldForwardReference_;
            if (!fromFirstField) {
                const Picture& other = type == PictureType::P && n == 1 ? reconstruction : oldReference_;
                ExtractField(geometry_, other, 1 - parity, fieldForwardOpposite_);
                references[0][1 - parity] = &fieldForwardOpposite_;
            }
        }
        if (type == PictureType::B) {
            ExtractField(geometry_, newReference_, 1 - parity, fieldBackwardOpposite_);
            references[1][parity] = &fieldBackwardReference_;
            references[1][1 - parity] = &fieldBackwardOpposite_;
        }
        // Dual prime needs the two latest reference fields and no B pictures between (M = 1); the
        // second field of an I frame has only the first field.
        const bool dualPrime = type == PictureType::P && !fromFirstField && video_.ip_distance == 1;
        if (type != PictureType::I) {
            FieldPictureChoice choice;
            choice.ownParity = parity;
            choice.allowDualPrime = dualPrime;
            choice.rules = motion.DecisionRules(type);
            choice.rules.noMotion = type == PictureType::P && !fromFirstField;
            ChooseReferenceFields(fieldGeometry_, fieldSource_, references, header.f_code, choice, fieldMacroblocks_,
                                  *routines_, pool);
        }
        PredictFieldPicture(fieldGeometry_, fieldMacroblocks_, parity, references[0], references[1],
                            fieldPrediction_, pool);
        fieldCoder_.Transform(fieldSource_, fieldPrediction_, fieldMacroblocks_, pool);

        const bool constantBitRate = video_.constant_bit_rate != 0;
        // At variable bit rate every macroblock takes the picture's scale: with threads the rows
        // are quantised and rebuilt ahead, and the writing only codes them.
        const bool quantiseAhead = pool != nullptr && !constantBitRate;
        if (quantiseAhead) {
            const int fixedMquant = QuantiserScaleValue(CurrentQuantiser(), header.q_scale_type);
            ParallelFor(pool, fieldGeometry_.mb_height, [&](int first, int end, int) {
                fieldCoder_.QuantiseAndReconstructAhead(fieldMacroblocks_, first, end, fixedMquant, header.q_scale_type,
                                                        video_.intra_dc_precision, fieldPrediction_,
                                                        &fieldReconstruction_);
            });
        }
        if (constantBitRate) {
            rateControl_.StartPicture(type, out_.TotalBits());
            ComputeActivities(fieldGeometry_, fieldSource_, false, fieldMacroblocks_, pool);
        }
        const double pictureStart = out_.TotalBits();
        WritePictureStartCode(out_);
        if (constantBitRate) {
            PictureTiming timing{type, false, false, true, n == 0};
            const int delay = rateControl_.ComputeVbvDelay(timing, out_.TotalBits());
            if (!video_.fixed_vbv_delay) header.vbv_delay = delay;
        }
        WritePictureHeaderBody(out_, video_, header);
        const int firstMquant = constantBitRate ? rateControl_.PictureQuantiser(header.q_scale_type != 0)
                                                : QuantiserScaleValue(CurrentQuantiser(), header.q_scale_type);
        // The rows written are rebuilt meanwhile.
        PictureWriter writer(out_, reporter_, video_, fieldGeometry_);
        const auto write = [&] {
            return writer.WriteSlices(header, fieldMacroblocks_, fieldCoder_,
                                      constantBitRate ? &rateControl_ : nullptr, firstMquant);
        };
        if (!fieldCoder_.WriteAndReconstruct(write, fieldPrediction_, video_.intra_dc_precision, fieldReconstruction_,
                                             pool, fieldMacroblocks_, {}, quantiseAhead))
            return false;
        if (constantBitRate) rateControl_.EndPicture(out_, type, fieldGeometry_.Macroblocks());
        InsertField(geometry_, fieldReconstruction_, parity, reconstruction);
        codedPictures_.push_back({type, plan.frame, plan.temporal_reference, header.vbv_delay,
                                  out_.TotalBits() - pictureStart, DualPrimeMacroblocks(fieldMacroblocks_)});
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
