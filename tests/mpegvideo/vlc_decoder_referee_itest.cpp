// Outside decoders as referees for the code tables, the code writers and the block kernels: a
// small stream of I-, P- and B-pictures is coded here macroblock by macroblock with the kernels
// (every macroblock type, coded block patterns, motion codes for several f_codes, skipped runs
// with escapes, both coefficient tables and scans, escapes, every DC precision, both quantiser
// scales), and what ffmpeg and mpeg2dec decode must equal the reconstruction the kernels made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mpegaudio/bitstream_writer.h"
#include "mpegaudio/reporter.h"
#include "mpegvideo/block_quantiser.h"
#include "mpegvideo/quantiser_matrices.h"
#include "mpegvideo/routine_table.h"
#include "mpegvideo/scan_tables.h"
#include "mpegvideo/vlc_tables.h"
#include "mpegvideo/vlc_writer.h"
#include "tests/support/test_support.h"

namespace vantorm {
namespace {

constexpr int kWidth = 576;  // 36 macroblocks: room for a skipped run that needs an escape
constexpr int kHeight = 48;
constexpr int kMbWidth = kWidth / 16;
constexpr int kMbHeight = kHeight / 16;
constexpr int kIntra = 1, kPattern = 2, kBackward = 4, kForward = 8, kQuant = 16;

struct Plane {
    int width, height;
    std::vector<std::uint8_t> samples;
    Plane(int w, int h, std::uint8_t fill = 0) : width(w), height(h), samples(w * h, fill) {}
    std::uint8_t* At(int x, int y) { return samples.data() + y * width + x; }
    const std::uint8_t* At(int x, int y) const { return samples.data() + y * width + x; }
    int operator()(int x, int y) const { return samples[y * width + x]; }
};

struct Frame {
    Plane planes[3] = {Plane(kWidth, kHeight), Plane(kWidth / 2, kHeight / 2), Plane(kWidth / 2, kHeight / 2)};
};

// Textured pictures: gradients, hard-edged patches and noise, different for every seed.
Frame MakeSource(unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-25, 25);
    Frame frame;
    for (int c = 0; c < 3; ++c) {
        Plane& plane = frame.planes[c];
        for (int y = 0; y < plane.height; ++y)
            for (int x = 0; x < plane.width; ++x) {
                int v = 40 + (x * (c + 1) + y * 3 + static_cast<int>(seed) * 7) % 180 + noise(random);
                if (((x / 12) ^ (y / 10) ^ static_cast<int>(seed)) % 5 == 0) v = 255 - v;
                plane.samples[y * plane.width + x] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
            }
    }
    return frame;
}

struct Vector {
    int x = 0, y = 0;  // half-pels
    bool operator==(const Vector&) const = default;
};

// Motion-compensated prediction of a w x h block at (x, y) of a plane from half-pel vector v.
void PredictBlock(const Plane& reference, int x, int y, int w, int h, Vector v, Plane& prediction, bool average) {
    const int x2 = 2 * x + v.x, y2 = 2 * y + v.y;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const int px = (x2 >> 1) + i, py = (y2 >> 1) + j, hx = x2 & 1, hy = y2 & 1;
            const int p = (reference(px, py) + reference(px + hx, py) + reference(px, py + hy) +
                           reference(px + hx, py + hy) + 2) >> 2;
            std::uint8_t& out = prediction.samples[(y + j) * prediction.width + x + i];
            out = static_cast<std::uint8_t>(average ? (out + p + 1) >> 1 : p);
        }
}

struct PictureSettings {
    int picture_coding_type = 1;
    int temporal_reference = 0;
    int intra_dc_precision = 0;
    int q_scale_type = 0;
    int intra_vlc_format = 0;
    int alternate_scan = 0;
    int forward_f_code = 15, backward_f_code = 15;
};

// What a stream made use of, so that a test can see it covered every code it means to check.
struct Coverage {
    std::set<int> increments, codedBlockPatterns, motionCodes;
    std::set<int> macroblockTypes[4];
    std::set<int> dcSizes[2];                       // luma, chroma
    std::set<std::pair<int, int>> pairs[2];         // table zero, table one: (run, |level|)
    int escapes = 0;
};

// Every run-level pair with a code in the table, then escapes, in the order blocks take them.
std::vector<std::pair<int, int>> PairsToSend(bool tableOne, VideoSyntax syntax) {
    std::vector<std::pair<int, int>> pairs;
    for (int run = 0; run < 32; ++run)
        for (int level = 1; level <= 40; ++level)
            if (DctCoefficientCode(run, level, tableOne).length) pairs.emplace_back(run, level);
    for (auto escape : {std::pair{2, 6}, std::pair{0, 41}, std::pair{1, 19}, std::pair{32, 1}, std::pair{20, 90}})
        pairs.push_back(escape);
    for (int level : syntax == VideoSyntax::Mpeg1 ? std::vector<int>{127, 128, 255} : std::vector<int>{300, 500})
        pairs.emplace_back(3, level);
    return pairs;
}

// Writes a stream picture by picture and keeps the reconstruction of each, as the encoder would.
// Beside the levels the kernels produce, some blocks carry chosen ones, so that every table entry
// is sent: the run-level pairs in turn, every coded_block_pattern, every dct_dc_size, every
// address increment.
class StreamBuilder {
public:
    StreamBuilder(BitstreamWriter& out, Reporter& reporter, VideoSyntax syntax, unsigned seed)
        : out_(out), reporter_(reporter), syntax_(syntax), random_(seed),
          intraMatrix_(MakeQuantiserMatrix(kDefaultIntraMatrix, false)),
          nonIntraMatrix_(MakeQuantiserMatrix(kFlatMatrix, false)),
          pairsToSend_{PairsToSend(false, syntax), PairsToSend(true, syntax)} {}

    Coverage coverage;

    void SequenceHeader() {
        StartCode(0xB3);
        out_.PutBits(kWidth, 12);
        out_.PutBits(kHeight, 12);
        out_.PutBits(1, 4);  // square pels / 1:1
        out_.PutBits(3, 4);  // 25 frames/s
        out_.PutBits(20000, 18);
        out_.PutBits(1, 1);
        out_.PutBits(112, 10);
        out_.PutBits(0, 1);  // constrained_parameters_flag
        out_.PutBits(0, 2);  // default matrices
        if (Mpeg2()) {
            StartCode(0xB5);
            out_.PutBits(1, 4);
            out_.PutBits(0x48, 8);  // main profile, main level
            out_.PutBits(1, 1);     // progressive_sequence
            out_.PutBits(1, 2);     // 4:2:0
            out_.PutBits(0, 4);
            out_.PutBits(0, 12);
            out_.PutBits(1, 1);
            out_.PutBits(0, 8);
            out_.PutBits(0, 1 + 2 + 5);
        }
    }

    void GroupOfPictures(int frames) {
        StartCode(0xB8);
        out_.PutBits((1u << 12) | static_cast<std::uint32_t>(frames), 25);
        out_.PutBits(1, 1);  // closed_gop
        out_.PutBits(0, 1);
    }

    void End() { StartCode(0xB7); }

    // Codes one picture of `source`; P- and B-pictures predict from the given references.
    Frame Picture(const Frame& source, const PictureSettings& settings, const Frame* forward, const Frame* backward) {
        settings_ = settings;
        PictureHeader();
        Frame reconstruction;
        for (int row = 0; row < kMbHeight; ++row) {
            StartCode(0x01 + row);
            lastTransmitted_ = RandomScale();
            out_.PutBits(static_cast<std::uint32_t>(QuantiserScaleCode(lastTransmitted_, settings_.q_scale_type)), 5);
            out_.PutBits(0, 1);
            ResetDc();
            ResetVectors();
            skipped_ = 0;
            PlanSkips(row);
            for (int column = 0; column < kMbWidth; ++column)
                Macroblock(source, forward, backward, column, row, reconstruction);
        }
        return reconstruction;
    }

private:
    bool Mpeg2() const { return syntax_ == VideoSyntax::Mpeg2; }

    void StartCode(int code) {
        if (out_.BitsLeft() != 8) out_.PutBits(0, out_.BitsLeft());
        out_.PutBits(0x000001u, 24);
        out_.PutBits(static_cast<std::uint32_t>(code), 8);
    }

    void PictureHeader() {
        StartCode(0x00);
        out_.PutBits(static_cast<std::uint32_t>(settings_.temporal_reference), 10);
        out_.PutBits(static_cast<std::uint32_t>(settings_.picture_coding_type), 3);
        out_.PutBits(0xFFFF, 16);
        if (settings_.picture_coding_type >= 2) {
            out_.PutBits(0, 1);
            out_.PutBits(Mpeg2() ? 7 : static_cast<std::uint32_t>(settings_.forward_f_code), 3);
        }
        if (settings_.picture_coding_type == 3) {
            out_.PutBits(0, 1);
            out_.PutBits(Mpeg2() ? 7 : static_cast<std::uint32_t>(settings_.backward_f_code), 3);
        }
        out_.PutBits(0, 1);
        if (!Mpeg2()) return;
        StartCode(0xB5);
        out_.PutBits(8, 4);
        for (int f : {settings_.forward_f_code, settings_.forward_f_code, settings_.backward_f_code,
                      settings_.backward_f_code})
            out_.PutBits(static_cast<std::uint32_t>(f), 4);
        out_.PutBits(static_cast<std::uint32_t>(settings_.intra_dc_precision), 2);
        out_.PutBits(3, 2);  // frame picture
        out_.PutBits(0, 1);  // top_field_first
        out_.PutBits(1, 1);  // frame_pred_frame_dct
        out_.PutBits(0, 1);
        out_.PutBits(static_cast<std::uint32_t>(settings_.q_scale_type), 1);
        out_.PutBits(static_cast<std::uint32_t>(settings_.intra_vlc_format), 1);
        out_.PutBits(static_cast<std::uint32_t>(settings_.alternate_scan), 1);
        out_.PutBits(0, 1);  // repeat_first_field
        out_.PutBits(1, 1);  // chroma_420_type
        out_.PutBits(1, 1);  // progressive_frame
        out_.PutBits(0, 1);
    }

    int RandomScale() {
        std::uniform_int_distribution<int> code(1, 31);
        int c = code(random_);
        if (random_() % 3 == 0) c = 1 + c % 4;  // fine scales give large levels and escapes
        return QuantiserScaleValue(c, settings_.q_scale_type);
    }

    // Which inner macroblocks of a P-picture row are skipped: the second row of the first
    // P-picture skips all 34 (an increment of 35 needs an escape); other rows take runs of 0, 1,
    // 2, ... 32 skipped macroblocks in turn, so that every increment 1..33 is sent.
    void PlanSkips(int row) {
        skipPlan_.assign(kMbWidth, false);
        if (settings_.picture_coding_type != 2) return;
        if (row == 1 && !escapedRunDone_) {
            std::fill(skipPlan_.begin() + 1, skipPlan_.end() - 1, true);
            escapedRunDone_ = true;
            return;
        }
        int column = 1;
        while (column < kMbWidth - 1) {
            const int run = std::min(nextSkipRun_, kMbWidth - 1 - column);
            std::fill_n(skipPlan_.begin() + column, run, true);
            if (run == nextSkipRun_) nextSkipRun_ = (nextSkipRun_ + 1) % 33;
            column += run + 1;  // the coded macroblock that ends the run
        }
    }

    // Replaces the AC levels of a block (from scan position `first`) by the next pairs to send.
    // Levels whose coefficients would reach the -2048..2047 limits at this scale are passed over
    // (they come again in a later block): ffmpeg does not saturate as the standards do.
    void DesignLevels(std::int16_t* levels, int first, bool tableOne, const ScanOrder& scan, int mquant) {
        std::fill(levels + first, levels + 64, 0);
        std::vector<std::pair<int, int>>& pairs = pairsToSend_[tableOne];
        std::size_t& cursor = pairCursor_[tableOne];
        const bool intra = first == 1;
        const int largestLevel = intra ? 2047 * 16 / (83 * mquant) : (2047 * 2 / mquant - 1) / 2;
        for (int k = first;;) {
            const auto [run, level] = pairs[cursor % pairs.size()];
            if (level > largestLevel) {
                ++cursor;
                continue;
            }
            if (k + run >= 64) break;
            k += run;
            levels[scan[k++]] = static_cast<std::int16_t>(cursor % 2 ? -level : level);
            ++cursor;
        }
    }

    // A DC level whose difference from the predictor has the next dct_dc_size in turn, within the
    // levels a decoder accepts (its 8 + intra_dc_precision bits, here offset by the mid value).
    int DesignDcLevel(int predictor) {
        const int precision = settings_.intra_dc_precision;
        const int size = dcSizeCursor_++ % (9 + precision);
        if (size == 0) return predictor;
        const int low = -(128 << precision), high = (128 << precision) - 1;
        const int minimum = 1 << (size - 1), maximum = (1 << size) - 1;
        const int roomUp = high - predictor, roomDown = predictor - low;
        const bool up = roomUp >= minimum && (roomDown < minimum || random_() % 2);
        const int largest = std::min(maximum, up ? roomUp : roomDown);
        const int magnitude = minimum + static_cast<int>(random_() % static_cast<unsigned>(largest - minimum + 1));
        return up ? predictor + magnitude : predictor - magnitude;
    }

    void RecordPairs(const std::int16_t* levels, int first, bool tableOne, const ScanOrder& scan) {
        int run = 0;
        bool firstPair = first == 0;
        for (int k = first; k < 64; ++k) {
            const int level = std::abs(levels[scan[k]]);
            if (level == 0) {
                ++run;
                continue;
            }
            if (!(firstPair && run == 0 && level == 1)) {
                if (DctCoefficientCode(run, level, tableOne).length) coverage.pairs[tableOne].insert({run, level});
                else ++coverage.escapes;
            }
            firstPair = false;
            run = 0;
        }
    }

    void ResetDc() { dcPredictor_ = {0, 0, 0}; }
    void ResetVectors() { forwardPmv_ = backwardPmv_ = Vector{}; }

    // A vector within the f_code's range that keeps the 16x16 block and its interpolation inside.
    Vector RandomVector(int column, int row, int f_code) {
        const int f = 1 << (f_code - 1);
        const auto pick = [&](int position, int limit) {
            const int low = std::max(-16 * f, -2 * position), high = std::min(16 * f - 1, 2 * (limit - 16 - position));
            return std::uniform_int_distribution<int>(low, high)(random_);
        };
        return {pick(16 * column, kWidth), pick(16 * row, kHeight)};
    }

    void WriteVector(Vector v, Vector& predictor, int f_code) {
        const int f = 1 << (f_code - 1);
        for (int delta : {v.x - predictor.x, v.y - predictor.y}) {
            ASSERT_TRUE(WriteMotionVectorComponent(out_, delta, f_code));
            const int wrapped = delta > 16 * f - 1 ? delta - 32 * f : (delta < -16 * f ? delta + 32 * f : delta);
            coverage.motionCodes.insert((std::abs(wrapped) + f - 1) >> (f_code - 1));
        }
        predictor = v;
    }

    // Block b of a macroblock: its plane and top-left sample.
    static int BlockPlane(int b) { return b < 4 ? 0 : b - 3; }
    static std::pair<int, int> BlockOrigin(int b, int column, int row) {
        if (b < 4) return {16 * column + 8 * (b & 1), 16 * row + 8 * (b >> 1)};
        return {8 * column, 8 * row};
    }

    void Macroblock(const Frame& source, const Frame* forward, const Frame* backward, int column, int row,
                    Frame& reconstruction) {
        const int type = settings_.picture_coding_type;
        // The mode: intra in I-pictures and now and then elsewhere, otherwise a prediction.
        int mb = kIntra;
        Vector forwardVector, backwardVector;
        int wantedPattern = -1;  // a chosen coded_block_pattern, 0 for none, -1: as quantised
        if (type != 1 && (skipPlan_[column] || random_() % 6 != 0)) {
            if (type == 2) {
                mb = skipPlan_[column] || random_() % 3 == 0 ? 0 : kForward;  // 0: predicted without motion
            } else {
                mb = std::array<int, 3>{kForward, kBackward, kForward | kBackward}[random_() % 3];
            }
            if (skipPlan_[column] || random_() % 4 == 0) {
                wantedPattern = 0;
            } else if (random_() % 3 != 0) {
                wantedPattern = nextPattern_;
                nextPattern_ = nextPattern_ % 63 + 1;
            }
            if (mb & kForward) forwardVector = RandomVector(column, row, settings_.forward_f_code);
            if (mb & kBackward) backwardVector = RandomVector(column, row, settings_.backward_f_code);
        }
        // Chosen levels go with the finest scales, so that the coefficients stay in the range for
        // which decoders' inverse transforms are defined.
        const bool designIntra = (mb & kIntra) && random_() % 3 == 0;
        const bool designed = designIntra || wantedPattern > 0;
        const int mquant = designed ? QuantiserScaleValue(1 + static_cast<int>(random_() % 2), settings_.q_scale_type)
                                    : (random_() % 2 ? lastTransmitted_ : RandomScale());

        // Prediction of the macroblock in all three planes.
        Frame prediction;
        for (int c = 0; c < 3; ++c) {
            const int size = c == 0 ? 16 : 8, x = size * column, y = size * row;
            const auto chroma = [c](Vector v) { return c == 0 ? v : Vector{v.x / 2, v.y / 2}; };
            if (mb & kIntra) {
                for (int j = 0; j < size; ++j) std::fill_n(prediction.planes[c].At(x, y + j), size, 128);
            } else {
                const bool useForward = (mb & kForward) || !(mb & kBackward);
                if (useForward) PredictBlock(forward->planes[c], x, y, size, size, chroma(forwardVector), prediction.planes[c], false);
                if (mb & kBackward)
                    PredictBlock(backward->planes[c], x, y, size, size, chroma(backwardVector), prediction.planes[c], useForward);
            }
        }

        // Transform and quantise every block; a chosen pattern empties or fills blocks.
        const RoutineTable& routines = PlainRoutines();
        const ScanOrder& scan = ScanFor(settings_.alternate_scan);
        std::array<std::array<std::int16_t, 64>, 6> levels{};
        int cbp = 0;
        for (int b = 0; b < 6; ++b) {
            const auto [x, y] = BlockOrigin(b, column, row);
            const int c = BlockPlane(b);
            std::int16_t* block = levels[b].data();
            routines.blockDifference(source.planes[c].At(x, y), prediction.planes[c].At(x, y), source.planes[c].width,
                                     block);
            routines.forwardDct(block);
            if (mb & kIntra) {
                QuantiseIntraBlock(block, block, intraMatrix_, mquant, settings_.intra_dc_precision, syntax_);
                if (designIntra && b % 2) DesignLevels(block, 1, settings_.intra_vlc_format, scan, mquant);
                continue;
            }
            bool nonZero = routines.quantiseNonIntra(block, block, nonIntraMatrix_, mquant, syntax_);
            if (wantedPattern >= 0) {
                const bool wanted = wantedPattern & (32 >> b);
                if (!wanted) std::fill_n(block, 64, 0);
                if (wanted && (!nonZero || b % 2)) DesignLevels(block, 0, false, scan, mquant);
                nonZero = wanted;
            }
            if (nonZero) cbp |= 32 >> b;
        }
        // Skipped macroblocks: P without motion and without coefficients inside a row.
        if (skipPlan_[column]) {
            ++skipped_;
            ResetDc();
            ResetVectors();
            Reconstruct(prediction, levels, 0, mb, mquant, column, row, reconstruction);
            return;
        }
        if (type == 2 && mb == 0 && cbp == 0) mb = kForward;  // sent as a zero vector, no coefficients

        if (cbp) mb |= kPattern;
        if ((mb & (kIntra | kPattern)) && mquant != lastTransmitted_) mb |= kQuant;

        WriteMacroblockAddressIncrement(out_, skipped_ + 1);
        coverage.increments.insert(skipped_ + 1);
        skipped_ = 0;
        ASSERT_TRUE(WriteMacroblockType(out_, type, mb)) << mb;
        coverage.macroblockTypes[type].insert(mb);
        if (mb & kQuant) {
            out_.PutBits(static_cast<std::uint32_t>(QuantiserScaleCode(mquant, settings_.q_scale_type)), 5);
            lastTransmitted_ = mquant;
        }
        if (mb & kForward) WriteVector(forwardVector, forwardPmv_, settings_.forward_f_code);
        if (mb & kBackward) WriteVector(backwardVector, backwardPmv_, settings_.backward_f_code);
        if (mb & kPattern) {
            WriteCodedBlockPattern(out_, cbp, 6);
            coverage.codedBlockPatterns.insert(cbp);
        }
        if (mb & kIntra) {
            for (int b = 0; b < 6; ++b) {
                const int c = BlockPlane(b);
                if (designIntra) levels[b][0] = static_cast<std::int16_t>(DesignDcLevel(dcPredictor_[c]));
                const int delta = levels[b][0] - dcPredictor_[c];
                int size = 0;
                while (std::abs(delta) >> size) ++size;
                coverage.dcSizes[c != 0].insert(size);
                RecordPairs(levels[b].data(), 1, settings_.intra_vlc_format, scan);
                dcPredictor_[c] = levels[b][0];
                ASSERT_TRUE(WriteDcDifference(out_, reporter_, delta, c != 0, syntax_));
                ASSERT_TRUE(WriteIntraBlockAc(out_, reporter_, levels[b].data(), scan, settings_.intra_vlc_format, syntax_));
            }
            cbp = 63;
            ResetVectors();
        } else {
            for (int b = 0; b < 6; ++b) {
                if (cbp & (32 >> b)) {
                    ASSERT_TRUE(WriteNonIntraBlock(out_, reporter_, levels[b].data(), scan, syntax_));
                    RecordPairs(levels[b].data(), 0, false, scan);
                }
            }
            ResetDc();
            if (type == 2 && !(mb & kForward)) ResetVectors();
        }
        Reconstruct(prediction, levels, cbp, mb, mquant, column, row, reconstruction);
    }

    void Reconstruct(Frame& prediction, std::array<std::array<std::int16_t, 64>, 6>& levels, int cbp, int mb, int mquant,
                     int column, int row, Frame& reconstruction) {
        const RoutineTable& routines = PlainRoutines();
        for (int b = 0; b < 6; ++b) {
            const auto [x, y] = BlockOrigin(b, column, row);
            const int c = BlockPlane(b);
            const int stride = prediction.planes[c].width;
            std::int16_t* block = levels[b].data();
            if (mb & kIntra) {
                DequantiseIntraBlock(block, block, intraMatrix_, mquant, settings_.intra_dc_precision, syntax_);
            } else if (cbp & (32 >> b)) {
                DequantiseNonIntraBlock(block, block, nonIntraMatrix_, mquant, syntax_);
            } else {
                std::fill_n(block, 64, 0);  // not coded: the prediction stands
            }
            routines.inverseDct(block);
            routines.blockAddition(prediction.planes[c].At(x, y), block, reconstruction.planes[c].At(x, y), stride);
        }
    }

    BitstreamWriter& out_;
    Reporter& reporter_;
    VideoSyntax syntax_;
    std::mt19937 random_;
    QuantiserMatrix intraMatrix_, nonIntraMatrix_;
    PictureSettings settings_;
    std::array<int, 3> dcPredictor_{};
    Vector forwardPmv_, backwardPmv_;
    int lastTransmitted_ = 2;
    int skipped_ = 0;
    std::vector<bool> skipPlan_ = std::vector<bool>(kMbWidth, false);
    bool escapedRunDone_ = false;
    int nextSkipRun_ = 0;
    int nextPattern_ = 1;
    int dcSizeCursor_ = 0;
    std::vector<std::pair<int, int>> pairsToSend_[2];
    std::size_t pairCursor_[2] = {0, 0};
};

struct BuiltStream {
    std::vector<Frame> display;  // the reconstructions in display order
    Coverage coverage;
};

// Builds a stream: a group of intra pictures covering the intra settings, two groups of I, P, B
// in coding order with different f_codes and settings, and a group of an I- and six P-pictures
// that gives room for every skipped run.
BuiltStream BuildStream(const std::filesystem::path& path, VideoSyntax syntax) {
    RecordingReporter reporter;
    BitstreamWriter out(reporter);
    EXPECT_TRUE(out.OpenForWriting(path));
    StreamBuilder builder(out, reporter, syntax, syntax == VideoSyntax::Mpeg2 ? 2u : 1u);
    const bool mpeg2 = syntax == VideoSyntax::Mpeg2;
    std::vector<Frame> display;
    builder.SequenceHeader();
    builder.GroupOfPictures(0);
    const int intraPictures = mpeg2 ? 8 : 2;
    for (int i = 0; i < intraPictures; ++i) {
        PictureSettings intra;
        intra.temporal_reference = i;
        if (mpeg2) {
            intra.intra_dc_precision = i % 4;
            intra.intra_vlc_format = i % 2;
            intra.q_scale_type = (i / 2) % 2;
            intra.alternate_scan = (i / 4) % 2;
        }
        display.push_back(builder.Picture(MakeSource(10 + i), intra, nullptr, nullptr));
    }
    struct Group {
        int forward_f, b_forward_f, b_backward_f;
        int q_scale_type, intra_vlc_format, alternate_scan;
    };
    const Group groups[] = {{2, 1, 3, 0, 0, 0}, {mpeg2 ? 5 : 7, 4, mpeg2 ? 9 : 6, mpeg2, mpeg2, mpeg2}};
    int picture = 20;
    for (const Group& group : groups) {
        builder.GroupOfPictures(static_cast<int>(display.size()));
        PictureSettings settings;
        if (mpeg2) {
            settings.q_scale_type = group.q_scale_type;
            settings.intra_vlc_format = group.intra_vlc_format;
            settings.alternate_scan = group.alternate_scan;
            settings.intra_dc_precision = 1;
        }
        const Frame i = builder.Picture(MakeSource(picture++), settings, nullptr, nullptr);
        PictureSettings p = settings;
        p.picture_coding_type = 2;
        p.temporal_reference = 2;
        p.forward_f_code = group.forward_f;
        const Frame predicted = builder.Picture(MakeSource(picture++), p, &i, nullptr);
        PictureSettings b = settings;
        b.picture_coding_type = 3;
        b.temporal_reference = 1;
        b.forward_f_code = group.b_forward_f;
        b.backward_f_code = group.b_backward_f;
        const Frame bidirectional = builder.Picture(MakeSource(picture++), b, &i, &predicted);
        display.push_back(i);
        display.push_back(bidirectional);
        display.push_back(predicted);
    }
    builder.GroupOfPictures(static_cast<int>(display.size()));
    display.push_back(builder.Picture(MakeSource(picture++), PictureSettings{}, nullptr, nullptr));
    for (int n = 1; n <= 6; ++n) {
        PictureSettings p;
        p.picture_coding_type = 2;
        p.temporal_reference = n;
        p.forward_f_code = n;
        const Frame reference = display.back();
        display.push_back(builder.Picture(MakeSource(picture++), p, &reference, nullptr));
    }
    builder.End();
    out.CloseWriter();
    EXPECT_TRUE(reporter.errors.empty());
    return {display, builder.coverage};
}

// The stream used every code the referees are to check.
void ExpectEveryCodeSent(const Coverage& coverage, VideoSyntax syntax) {
    const bool mpeg2 = syntax == VideoSyntax::Mpeg2;
    for (int increment = 1; increment <= 35; ++increment)
        EXPECT_EQ(coverage.increments.count(increment), increment == 34 ? 0u : 1u) << "increment " << increment;
    for (int type = 1; type <= 3; ++type)
        for (int mb = 0; mb < 32; ++mb)
            EXPECT_EQ(coverage.macroblockTypes[type].count(mb), MacroblockTypeCode(type, mb).length ? 1u : 0u)
                << "picture type " << type << " mb_type " << mb;
    for (int cbp = 1; cbp < 64; ++cbp) EXPECT_EQ(coverage.codedBlockPatterns.count(cbp), 1u) << "cbp " << cbp;
    for (int code = 0; code <= 16; ++code) EXPECT_EQ(coverage.motionCodes.count(code), 1u) << "motion_code " << code;
    for (int chroma = 0; chroma < 2; ++chroma)
        for (int size = 0; size <= (mpeg2 ? 11 : 8); ++size)
            EXPECT_EQ(coverage.dcSizes[chroma].count(size), 1u) << "dct_dc_size " << size << " chroma " << chroma;
    for (int table = 0; table < (mpeg2 ? 2 : 1); ++table)
        for (int run = 0; run < 32; ++run)
            for (int level = 1; level <= 40; ++level)
                if (DctCoefficientCode(run, level, table).length) {
                    EXPECT_EQ(coverage.pairs[table].count({run, level}), 1u) << "table " << table << " " << run << "," << level;
                }
    EXPECT_GT(coverage.escapes, 20);
}

// Compares decoded pictures (planar 4:2:0, one after the other) with the reconstructions. Decoders
// may use any inverse DCT within the IEEE 1180 bounds, so single samples may differ by a little,
// and a P- or B-picture inherits its reference's differences; a wrong code shifts or garbles whole
// macroblocks instead.
void ExpectPicturesMatch(const std::string& decoded, const std::vector<Frame>& expected, const std::string& decoder) {
    const std::size_t frameBytes = kWidth * kHeight * 3 / 2;
    ASSERT_EQ(decoded.size(), expected.size() * frameBytes) << decoder;
    for (std::size_t f = 0; f < expected.size(); ++f) {
        std::size_t offset = f * frameBytes;
        int peak = 0;
        long long total = 0;
        for (const Plane& plane : expected[f].planes) {
            for (std::size_t i = 0; i < plane.samples.size(); ++i) {
                const int d = std::abs(static_cast<std::uint8_t>(decoded[offset + i]) - plane.samples[i]);
                peak = std::max(peak, d);
                total += d;
            }
            offset += plane.samples.size();
        }
        EXPECT_LE(peak, 2) << decoder << " picture " << f;
        EXPECT_LT(static_cast<double>(total) / frameBytes, 0.04) << decoder << " picture " << f;
    }
}

// mpeg2dec's pgm output: per picture a "P5 width height 255" header, the Y rows, then for each
// chroma row its Cb half and its Cr half side by side.
std::string PlanarFromPgmPipe(const std::string& pgm) {
    std::string planar;
    std::size_t position = 0;
    const auto number = [&]() {
        while (position < pgm.size() && std::isspace(static_cast<unsigned char>(pgm[position]))) ++position;
        std::size_t end = position;
        while (end < pgm.size() && std::isdigit(static_cast<unsigned char>(pgm[end]))) ++end;
        const int value = std::atoi(pgm.substr(position, end - position).c_str());
        position = end;
        return value;
    };
    while (pgm.compare(position, 2, "P5") == 0) {
        position += 2;
        const int width = number(), height = number();
        number();
        ++position;  // the single whitespace before the samples
        if (width != kWidth || height != kHeight * 3 / 2 || position + width * height > pgm.size()) return {};
        const std::string frame = pgm.substr(position, static_cast<std::size_t>(width) * height);
        position += frame.size();
        planar += frame.substr(0, kWidth * kHeight);
        for (int half = 0; half < 2; ++half)
            for (int row = 0; row < kHeight / 2; ++row)
                planar += frame.substr(kWidth * kHeight + row * kWidth + half * kWidth / 2, kWidth / 2);
    }
    return planar;
}

class DecoderReferee : public ::testing::TestWithParam<VideoSyntax> {};

TEST_P(DecoderReferee, FfmpegDecodesTheCodedPicturesAsReconstructed) {
    VANTORM_REQUIRE_PROGRAM("ffmpeg");
    test::TempDir dir;
    const auto stream = dir / "stream.mpv";
    const BuiltStream built = BuildStream(stream, GetParam());
    ExpectEveryCodeSent(built.coverage, GetParam());
    const auto raw = dir / "decoded.yuv";
    const test::CommandResult result = test::RunCommand({"ffmpeg", "-v", "error", "-f", "mpegvideo", "-i", stream.string(),
                                                         "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "yuv420p", raw.string()});
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.errors, "");
    const std::vector<std::uint8_t> bytes = test::ReadFileBytes(raw);
    ExpectPicturesMatch(std::string(bytes.begin(), bytes.end()), built.display, "ffmpeg");
}

TEST_P(DecoderReferee, Mpeg2decDecodesTheCodedPicturesAsReconstructed) {
    VANTORM_REQUIRE_PROGRAM("mpeg2dec");
    test::TempDir dir;
    const auto stream = dir / "stream.mpv";
    const BuiltStream built = BuildStream(stream, GetParam());
    const test::CommandResult result = test::RunCommand({"mpeg2dec", "-c", "-o", "pgmpipe", stream.string()});
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    ExpectPicturesMatch(PlanarFromPgmPipe(result.output), built.display, "mpeg2dec");
}

INSTANTIATE_TEST_SUITE_P(Syntax, DecoderReferee, ::testing::Values(VideoSyntax::Mpeg1, VideoSyntax::Mpeg2),
                         [](const auto& info) { return info.param == VideoSyntax::Mpeg1 ? "Mpeg1" : "Mpeg2"; });

}  // namespace
}  // namespace vantorm
