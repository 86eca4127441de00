#include "mpegvideo/picture_writer.h"

#include "mpegvideo/block_quantiser.h"
#include "mpegvideo/scan_tables.h"
#include "mpegvideo/thread_pool.h"
#include "mpegvideo/vlc_tables.h"
#include "mpegvideo/vlc_writer.h"

namespace vantorm {
namespace {

constexpr int kDirections = kMbForward | kMbBackward;
constexpr int kRecordsAhead = 6;

}  // namespace

// Codes gathered into runs of up to 63 bits before they join the buffer, for the fields of a
// macroblock before its blocks; each value has no bits above its length.
class PictureWriter::GatheredBits {
public:
    explicit GatheredBits(BitBuffer& out) : out_(out) {}
    ~GatheredBits() {
        if (count_ != 0) Flush();
    }
    GatheredBits(const GatheredBits&) = delete;
    GatheredBits& operator=(const GatheredBits&) = delete;

    void Add(std::uint32_t value, int length) {
        if (count_ + length > 63) Flush();
        bits_ = (bits_ << length) | value;
        count_ += length;
    }
    void Add(VlcCode code) { Add(code.code, code.length); }
    void Add(CodeBits code) { Add(code.bits, code.length); }
    void Flush() {
        out_.PutCleanBits(bits_, count_);
        bits_ = 0;
        count_ = 0;
    }

private:
    BitBuffer& out_;
    std::uint64_t bits_ = 0;
    int count_ = 0;
};

namespace {

// macroblock_type codes by picture_coding_type and mb_type, looked up once per macroblock.
struct MacroblockTypeTable {
    VlcCode codes[4][32];
    MacroblockTypeTable() {
        for (int type = 1; type <= 3; ++type)
            for (int mb = 0; mb < 32; ++mb) codes[type][mb] = MacroblockTypeCode(type, mb);
    }
};
const MacroblockTypeTable kMacroblockTypes;

}  // namespace

void PictureWriter::ResetMotionPredictors() {
    for (auto& vector : PMV_)
        for (auto& direction : vector) direction[0] = direction[1] = 0;
}

bool PictureWriter::WriteMotionVector(GatheredBits& bits, const MacroblockInfo& mb, int s,
                                     const PictureHeaderValues& picture) {
    const auto component = [&](int delta, int f_code) {
        CodeBits code;
        if (!MotionVectorComponentCode(delta, f_code, code)) return false;
        bits.Add(code);
        return true;
    };
    const auto outOfRange = [&] {
        reporter_.ReportError("Motion vector out of range.");
        return false;
    };
    if (mb.motion_type == kMotionDualPrime) {
        // One same-parity field vector, each component followed by its dmvector. Frame pictures
        // keep the vertical predictor in frame units; field pictures have field lines throughout.
        const bool framePicture = picture.picture_structure == 3;
        const int deltaX = mb.MV[0][s][0] - PMV_[0][s][0];
        const int deltaY = mb.MV[0][s][1] - (framePicture ? PMV_[0][s][1] >> 1 : PMV_[0][s][1]);
        const auto dmvector = [&](int value) {
            if (value < -1 || value > 1) return false;
            bits.Add(kDmvectorCodes[value + 1]);
            return true;
        };
        if (!component(deltaX, picture.f_code[s][0]) || !dmvector(mb.dmvector[0]) ||
            !component(deltaY, picture.f_code[s][1]) || !dmvector(mb.dmvector[1]))
            return outOfRange();
        PMV_[0][s][0] = PMV_[1][s][0] = mb.MV[0][s][0];
        PMV_[0][s][1] = PMV_[1][s][1] = framePicture ? mb.MV[0][s][1] * 2 : mb.MV[0][s][1];
        return true;
    }
    if (mb.motion_type == kMotionField) {
        // Two field vectors; the vertical predictor is kept in frame units and halved for fields.
        for (int r = 0; r < 2; ++r) {
            bits.Add(static_cast<std::uint32_t>(mb.field_select[r][s]) & 1u, 1);
            const int deltaX = mb.MV[r][s][0] - PMV_[r][s][0];
            const int deltaY = mb.MV[r][s][1] - (PMV_[r][s][1] >> 1);
            if (!component(deltaX, picture.f_code[s][0]) || !component(deltaY, picture.f_code[s][1]))
                return outOfRange();
            PMV_[r][s][0] = mb.MV[r][s][0];
            PMV_[r][s][1] = mb.MV[r][s][1] * 2;
        }
        return true;
    }
    if (mb.motion_type == kMotion16x8) {
        // Two vectors of a field picture, each after its reference field, all in field lines.
        for (int r = 0; r < 2; ++r) {
            bits.Add(static_cast<std::uint32_t>(mb.field_select[r][s]) & 1u, 1);
            for (int t = 0; t < 2; ++t) {
                if (!component(mb.MV[r][s][t] - PMV_[r][s][t], picture.f_code[s][t])) return outOfRange();
                PMV_[r][s][t] = mb.MV[r][s][t];
            }
        }
        return true;
    }
    // A field picture's 16 x 16 field prediction names its reference field first; its vectors
    // and predictors are all in field lines.
    if (picture.picture_structure != 3) bits.Add(static_cast<std::uint32_t>(mb.field_select[0][s]) & 1u, 1);
    for (int t = 0; t < 2; ++t) {
        if (!component(mb.MV[0][s][t] - PMV_[0][s][t], picture.f_code[s][t])) return outOfRange();
        PMV_[0][s][t] = PMV_[1][s][t] = mb.MV[0][s][t];
    }
    return true;
}

bool PictureWriter::WriteBlocks(const MacroblockInfo& mb, int index, const BlockCoder& coder,
                                const PictureHeaderValues& picture) {
    const VideoSyntax syntax = video_.IsMpeg1() ? VideoSyntax::Mpeg1 : VideoSyntax::Mpeg2;
    return WriteMacroblockBlocks(bits_, reporter_, coder.Levels(index, 0), geometry_.blocks_per_macroblock, mb.cbp,
                                 (mb.mb_type & kMbIntra) != 0, dcPredictor_, ScanFor(picture.alternate_scan),
                                 picture.intra_vlc_format, syntax, scanner_);
}

void PictureWriter::StartSlice(int row, int quantiser_scale_code, SliceState& state) {
    // Pictures are at most 1152 lines high, so the slice start code alone gives the row.
    bits_.Reserve(BitBuffer::kMacroblockBytes);
    bits_.AlignToByte();
    bits_.PutBits(0x101u + static_cast<std::uint32_t>(row), 32);
    bits_.PutBits(static_cast<std::uint32_t>(quantiser_scale_code) << 1, 6);  // extra_bit_slice 0
    dcPredictor_[0] = dcPredictor_[1] = dcPredictor_[2] = 0;
    ResetMotionPredictors();
    state.increment = 1;
}

bool PictureWriter::WriteSlices(const PictureHeaderValues& picture, std::vector<MacroblockInfo>& macroblocks,
                                BlockCoder& coder, RateControl* rateControl, int firstMquant,
                                const std::atomic<std::uint64_t>* rowsReady) {
    const bool slicePerRow = video_.slice_per_row || !video_.IsMpeg1();  // MPEG-2 slices never span rows
    // The first slice starts on a byte boundary, and so do the gathered bits, so that the
    // alignment of every later slice header is the stream's.
    AlignToByte(*out_);
    const double baseBits = out_->TotalBits();
    bits_.Clear();
    SliceState state;
    state.lastTransmitted = firstMquant;
    bool written = true;
    // The bits last read: the word is read again only for a row not yet seen ready, as the
    // threads that set bits take its cache line away.
    std::uint64_t seen = 0;
    int seenWord = -1;
    for (int row = 0; row < geometry_.mb_height && written; ++row) {
        const std::uint64_t bit = std::uint64_t{1} << (row % 64);
        if (rowsReady != nullptr && (row / 64 != seenWord || (seen & bit) == 0)) {
            seenWord = row / 64;
            SpinWait wait;
            while (((seen = rowsReady[seenWord].load(std::memory_order_acquire)) & bit) == 0) wait.Pause();
        }
        if (row == 0 || slicePerRow) StartSlice(row, QuantiserScaleCode(state.lastTransmitted, picture.q_scale_type), state);
        written = WriteRow(picture, macroblocks, coder, rateControl, firstMquant, row, baseBits, state);
    }
    bits_.AppendTo(*out_);
    return written;
}

bool PictureWriter::WriteSliceOfRow(const PictureHeaderValues& picture, std::vector<MacroblockInfo>& macroblocks,
                                    BlockCoder& coder, int row, int mquant) {
    SliceState state;
    state.lastTransmitted = mquant;
    StartSlice(row, QuantiserScaleCode(mquant, picture.q_scale_type), state);
    return WriteRow(picture, macroblocks, coder, nullptr, mquant, row, 0, state);
}

bool PictureWriter::WriteRow(const PictureHeaderValues& picture, std::vector<MacroblockInfo>& macroblocks,
                             BlockCoder& coder, RateControl* rateControl, int fixedMquant, int row, double baseBits,
                             SliceState& state) {
    const int type = picture.picture_coding_type;
    const bool nonLinear = picture.q_scale_type != 0;
    const int count = geometry_.Macroblocks();
    const bool fieldPicture = picture.picture_structure != 3;
    const int sameParity = picture.picture_structure == 2 ? 1 : 0;
    const VlcCode* typeCodes = kMacroblockTypes.codes[type & 3];
    for (int col = 0; col < geometry_.mb_width; ++col) {
        bits_.Reserve(BitBuffer::kMacroblockBytes);
        const int index = row * geometry_.mb_width + col;
        MacroblockInfo& mb = macroblocks[static_cast<std::size_t>(index)];
        // The records were written on other cores by the search; fetched a few macroblocks early.
        if (index + kRecordsAhead < count) {
            const char* ahead = reinterpret_cast<const char*>(&macroblocks[static_cast<std::size_t>(index + kRecordsAhead)]);
            __builtin_prefetch(ahead);
            __builtin_prefetch(ahead + sizeof(MacroblockInfo) - 1);
        }
        const int mquant =
            rateControl != nullptr
                ? rateControl->MacroblockQuantiser(index, count, mb.act, baseBits + static_cast<double>(bits_.Bits()),
                                                   nonLinear)
                : fixedMquant;
        const int cbp = coder.QuantiseMacroblock(index, mb, mquant, picture.q_scale_type, video_.intra_dc_precision,
                                                 rateControl != nullptr);
        if (rateControl != nullptr) rateControl->RecordMacroblock(mb.mquant);

        const bool intra = (mb.mb_type & kMbIntra) != 0;
        const bool rowEnd = col == 0 || col == geometry_.mb_width - 1;
        bool skip = false;
        if (!rowEnd && cbp == 0 && !intra) {
            if (type == 2) {
                // A skipped P field predicts from the field of its own parity.
                skip = (mb.mb_type & kMbForward) == 0 && (!fieldPicture || mb.field_select[0][0] == sameParity);
            } else if (type == 3) {
                const MacroblockInfo& previous = macroblocks[static_cast<std::size_t>(index - 1)];
                // A skipped B macroblock repeats the previous one's prediction, its motion type
                // included, so both must be frame-predicted.
                skip = (previous.mb_type & kMbIntra) == 0 &&
                       (mb.mb_type & kDirections) == (previous.mb_type & kDirections) &&
                       mb.motion_type == kMotionFrame && previous.motion_type == kMotionFrame;
                // In a field picture both must predict from the fields of the picture's parity.
                for (int s = 0; s < 2 && skip && fieldPicture; ++s) {
                    const int bit = s == 0 ? kMbForward : kMbBackward;
                    if ((mb.mb_type & bit) &&
                        (mb.field_select[0][s] != sameParity || previous.field_select[0][s] != sameParity))
                        skip = false;
                }
                for (int s = 0; s < 2 && skip; ++s) {
                    const int bit = s == 0 ? kMbForward : kMbBackward;
                    if ((mb.mb_type & bit) && (mb.MV[0][s][0] != PMV_[0][s][0] || mb.MV[0][s][1] != PMV_[0][s][1]))
                        skip = false;
                }
            }
        }
        if (skip) {
            mb.skipped = 1;
            ++state.increment;
            dcPredictor_[0] = dcPredictor_[1] = dcPredictor_[2] = 0;
            if (type == 2) ResetMotionPredictors();
            continue;
        }
        if (type == 2 && (mb.mb_type & (kMbIntra | kMbForward)) == 0 && cbp == 0) {
            // Only at a row's ends: sent as forward prediction with a zero vector.
            mb.mb_type = kMbForward;
            mb.MV[0][0][0] = mb.MV[0][0][1] = 0;
        }
        int mbType = mb.mb_type & (kMbIntra | kDirections);
        if (!intra && cbp != 0) mbType |= kMbPattern;
        if (cbp != 0 && mb.mquant != state.lastTransmitted) mbType |= kMbQuant;
        mb.mb_type = mbType;

        // macroblock_address_increment, macroblock_type, the motion and DCT types, the
        // quantiser, the vectors and the pattern, gathered into runs of bits.
        GatheredBits header(bits_);
        int increment = state.increment;
        for (; increment > 33; increment -= 33) header.Add(kMacroblockEscape);
        state.increment = 1;
        header.Add(kMacroblockAddressIncrementCodes[increment]);
        const VlcCode typeCode = typeCodes[mbType];
        if (typeCode.length == 0) {
            header.Flush();
            reporter_.ReportError("Invalid macroblock type.");
            return false;
        }
        header.Add(typeCode);
        if (fieldPicture) {
            // field_motion_type: 1 one 16 x 16 prediction, 2 16 x 8, 3 dual prime; field
            // pictures have no dct_type.
            if (mbType & kDirections)
                header.Add(mb.motion_type == kMotion16x8 ? 2u : mb.motion_type == kMotionDualPrime ? 3u : 1u, 2);
        } else if (!picture.frame_pred_frame_dct) {
            if (mbType & kDirections) header.Add(static_cast<std::uint32_t>(mb.motion_type) & 3u, 2);
            if (intra || cbp != 0) header.Add(static_cast<std::uint32_t>(mb.dct_type) & 1u, 1);
        }
        if (mbType & kMbQuant) {
            header.Add(static_cast<std::uint32_t>(QuantiserScaleCode(mb.mquant, picture.q_scale_type)) & 31u, 5);
            state.lastTransmitted = mb.mquant;
        }
        if ((mbType & kMbForward) && !WriteMotionVector(header, mb, 0, picture)) return false;
        if ((mbType & kMbBackward) && !WriteMotionVector(header, mb, 1, picture)) return false;
        if (mbType & kMbPattern) header.Add(CodedBlockPatternCode(cbp, geometry_.blocks_per_macroblock));
        header.Flush();
        if (!WriteBlocks(mb, index, coder, picture)) return false;
        if (!intra) dcPredictor_[0] = dcPredictor_[1] = dcPredictor_[2] = 0;
        if (intra || (type == 2 && !(mbType & kMbForward))) ResetMotionPredictors();
    }
    return true;
}

}  // namespace vantorm
