// The variable-length code tables and the writers of the macroblock and block layer.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "mpegvideo/scan_tables.h"
#include "mpegvideo/vlc_tables.h"
#include "mpegvideo/vlc_writer.h"
#include "tests/mpegvideo/vlc_test_bits.h"

namespace vantorm {
namespace {

using test::BitCapture;
using test::BitText;
using test::ToBits;

// No code of a table may be the beginning of another (or equal to it), or decoding is ambiguous.
void ExpectPrefixFree(const std::vector<VlcCode>& codes, const std::string& table) {
    for (std::size_t i = 0; i < codes.size(); ++i)
        for (std::size_t j = 0; j < codes.size(); ++j) {
            if (i == j) continue;
            const std::string a = ToBits(codes[i]), b = ToBits(codes[j]);
            EXPECT_FALSE(b.compare(0, a.size(), a) == 0) << table << ": " << a << " begins " << b;
        }
}

double KraftSum(const std::vector<VlcCode>& codes) {
    double sum = 0;
    for (const VlcCode& code : codes) sum += 1.0 / (1 << code.length);
    return sum;
}

std::vector<VlcCode> RunLevelCodes(bool tableOne) {
    std::vector<VlcCode> codes;
    for (int run = 0; run < 64; ++run)
        for (int level = 1; level <= 40; ++level) {
            const VlcCode code = DctCoefficientCode(run, level, tableOne);
            if (code.length) codes.push_back(code);
        }
    return codes;
}

TEST(VlcTables, EveryTableIsPrefixFreeAndTheCompleteOnesFillTheirCodeSpace) {
    std::vector<VlcCode> increments(kMacroblockAddressIncrementCodes.begin() + 1, kMacroblockAddressIncrementCodes.end());
    increments.push_back(kMacroblockEscape);
    increments.push_back({0x00F, 11});  // MPEG-1 macroblock_stuffing, which the encoder never sends
    ExpectPrefixFree(increments, "macroblock_address_increment");
    EXPECT_DOUBLE_EQ(KraftSum(increments), 1.0 - 1.0 / 128 - 6.0 / 2048);  // 0000 000 and 0000 0001 001..110 unused

    for (int type = 1; type <= 3; ++type) {
        std::vector<VlcCode> codes;
        for (int mb = 0; mb < 32; ++mb)
            if (MacroblockTypeCode(type, mb).length) codes.push_back(MacroblockTypeCode(type, mb));
        EXPECT_EQ(codes.size(), std::vector<std::size_t>({2, 7, 11})[type - 1]) << type;
        ExpectPrefixFree(codes, "macroblock_type " + std::to_string(type));
    }

    const std::vector<VlcCode> patterns(kCodedBlockPatternCodes.begin(), kCodedBlockPatternCodes.end());
    for (const VlcCode& code : patterns) EXPECT_GT(code.length, 0);
    ExpectPrefixFree(patterns, "coded_block_pattern");
    EXPECT_DOUBLE_EQ(KraftSum(patterns), 1.0 - 1.0 / 512);  // only 0000 0000 0 is left over

    std::vector<VlcCode> motion;  // with the sign bit that follows every non-zero code
    for (std::size_t i = 0; i < kMotionCodes.size(); ++i) {
        const VlcCode code = kMotionCodes[i];
        if (i == 0) {
            motion.push_back(code);
        } else {
            motion.push_back({static_cast<std::uint16_t>(code.code << 1), static_cast<std::uint8_t>(code.length + 1)});
            motion.push_back({static_cast<std::uint16_t>((code.code << 1) | 1), static_cast<std::uint8_t>(code.length + 1)});
        }
    }
    ExpectPrefixFree(motion, "motion_code");
    EXPECT_DOUBLE_EQ(KraftSum(motion), 1.0 - 1.0 / 128 - 1.0 / 256);  // 0000 000 and 0000 0010 unused

    for (const auto* table : {&kDmvectorCodes}) {
        const std::vector<VlcCode> codes(table->begin(), table->end());
        ExpectPrefixFree(codes, "dmvector");
        EXPECT_DOUBLE_EQ(KraftSum(codes), 1.0);
    }
    for (const auto* table : {&kDctDcSizeLuminanceCodes, &kDctDcSizeChrominanceCodes}) {
        const std::vector<VlcCode> codes(table->begin(), table->end());
        ExpectPrefixFree(codes, "dct_dc_size");
        EXPECT_DOUBLE_EQ(KraftSum(codes), 1.0);
    }

    for (bool tableOne : {false, true}) {
        std::vector<VlcCode> codes = RunLevelCodes(tableOne);
        EXPECT_EQ(codes.size(), 111u) << "both tables code the same 111 run-level pairs";
        for (VlcCode& code : codes) {  // every pair code is followed by its sign bit
            code.code = static_cast<std::uint16_t>(code.code << 1);
            ++code.length;
        }
        codes.push_back(tableOne ? kEndOfBlockTableOne : kEndOfBlockTableZero);
        codes.push_back(kDctEscape);
        ExpectPrefixFree(codes, tableOne ? "table one" : "table zero");
        EXPECT_LE(KraftSum(codes), 1.0);
    }
    // Table zero leaves only the start-code prefix 0000 0000 0000 unused.
    std::vector<VlcCode> zero = RunLevelCodes(false);  // each code with both signs: 2^-length
    zero.push_back(kEndOfBlockTableZero);
    zero.push_back(kDctEscape);
    EXPECT_DOUBLE_EQ(KraftSum(zero), 1.0 - 1.0 / 4096);
}

TEST(VlcTables, ScanOrdersArePermutationsWithTheirKnownPaths) {
    for (const ScanOrder* scan : {&kZigzagScan, &kAlternateScan}) {
        std::array<int, 64> seen{};
        for (int position : *scan) ++seen[position];
        for (int count : seen) EXPECT_EQ(count, 1);
    }
    // Zig-zag walks the anti-diagonals; the alternate scan runs down the first column first.
    for (int k = 1; k < 64; ++k) {
        const int a = kZigzagScan[k - 1], b = kZigzagScan[k];
        EXPECT_LE(std::abs(a / 8 - b / 8) + std::abs(a % 8 - b % 8), 2) << k;
    }
    EXPECT_EQ(std::vector<int>(kAlternateScan.begin(), kAlternateScan.begin() + 6), (std::vector<int>{0, 8, 16, 24, 1, 9}));
    EXPECT_EQ(&ScanFor(0), &kZigzagScan);
    EXPECT_EQ(&ScanFor(1), &kAlternateScan);
}

struct WriteCase {
    const char* what;
    std::function<bool(BitstreamWriter&, Reporter&)> write;
    std::string bits;
};

// Exact bits of representative codes, escapes and limits, written out from the standards' tables.
TEST(VlcWriter, WritesTheExpectedBits) {
    const auto mpeg1 = VideoSyntax::Mpeg1, mpeg2 = VideoSyntax::Mpeg2;
    const auto increment = [](int n) {
        return [n](BitstreamWriter& out, Reporter&) { WriteMacroblockAddressIncrement(out, n); return true; };
    };
    const auto type = [](int picture, int mb) {
        return [picture, mb](BitstreamWriter& out, Reporter&) { return WriteMacroblockType(out, picture, mb); };
    };
    const auto pattern = [](int cbp, int blocks) {
        return [cbp, blocks](BitstreamWriter& out, Reporter&) { WriteCodedBlockPattern(out, cbp, blocks); return true; };
    };
    const auto motion = [](int delta, int f) {
        return [delta, f](BitstreamWriter& out, Reporter&) { return WriteMotionVectorComponent(out, delta, f); };
    };
    const auto dc = [](int delta, bool chroma, VideoSyntax syntax) {
        return [=](BitstreamWriter& out, Reporter& r) { return WriteDcDifference(out, r, delta, chroma, syntax); };
    };
    const auto pair = [](int run, int level, bool tableOne, VideoSyntax syntax) {
        return [=](BitstreamWriter& out, Reporter& r) { return WriteRunLevel(out, r, run, level, tableOne, syntax); };
    };
    const auto nonIntra = [](std::vector<std::pair<int, int>> scanLevels) {
        return [scanLevels](BitstreamWriter& out, Reporter& r) {
            std::array<std::int16_t, 64> levels{};
            for (auto [k, level] : scanLevels) levels[kZigzagScan[k]] = static_cast<std::int16_t>(level);
            return WriteNonIntraBlock(out, r, levels.data(), kZigzagScan, VideoSyntax::Mpeg2);
        };
    };
    const WriteCase cases[] = {
        {"increment 1", increment(1), "1"},
        {"increment 33", increment(33), "00000011000"},
        {"increment 34", increment(34), "00000001000" "1"},
        {"40 skipped: increment 41 is an escape and 8", increment(41), "00000001000" "0000111"},
        {"increment 67: two escapes", increment(67), "00000001000" "00000001000" "1"},
        {"I intra", type(1, 1), "1"},
        {"I intra quant", type(1, 17), "01"},
        {"P forward coded", type(2, 10), "1"},
        {"P coded without motion", type(2, 2), "01"},
        {"P forward only", type(2, 8), "001"},
        {"P forward coded quant", type(2, 26), "00010"},
        {"P intra quant", type(2, 17), "000001"},
        {"B interpolated", type(3, 12), "10"},
        {"B interpolated coded", type(3, 14), "11"},
        {"B backward coded quant", type(3, 22), "000010"},
        {"B forward coded quant", type(3, 26), "000011"},
        {"cbp 60", pattern(60, 6), "111"},
        {"cbp 1", pattern(1, 6), "01011"},
        {"cbp 39", pattern(39, 6), "000000010"},
        {"4:2:2 cbp 11000011", pattern(0xC3, 8), "10010" "11"},
        {"4:4:4 cbp with empty first six", pattern(0x3F, 12), "000000001" "111111"},
        {"motion 0", motion(0, 1), "1"},
        {"motion -1, f_code 1", motion(-1, 1), "011"},
        {"motion +20 wraps to -12, f_code 1", motion(20, 1), "0000010000" "1"},
        {"motion -17 wraps to +15, f_code 1", motion(-17, 1), "0000001101" "0"},
        {"motion +3, f_code 2", motion(3, 2), "001" "0" "0"},
        {"motion +4, f_code 2", motion(4, 2), "001" "0" "1"},
        {"motion -13, f_code 3", motion(-13, 3), "000011" "1" "00"},
        {"motion -64, f_code 3 (range end)", motion(-64, 3), "0000001100" "1" "11"},
        {"dmvector -1", [](BitstreamWriter& out, Reporter&) { return WriteDmvector(out, -1); }, "11"},
        {"luma DC 0", dc(0, false, mpeg2), "100"},
        {"chroma DC 0", dc(0, true, mpeg2), "00"},
        {"luma DC 1", dc(1, false, mpeg2), "00" "1"},
        {"luma DC -1", dc(-1, false, mpeg2), "00" "0"},
        {"luma DC -3", dc(-3, false, mpeg2), "01" "00"},
        {"luma DC 255", dc(255, false, mpeg1), "1111110" "11111111"},
        {"chroma DC -255 in MPEG-1", dc(-255, true, mpeg1), "11111110" "00000000"},
        {"chroma DC -2047", dc(-2047, true, mpeg2), "1111111111" "00000000000"},
        {"luma DC 2047", dc(2047, false, mpeg2), "111111111" "11111111111"},
        {"table zero 0,1", pair(0, 1, false, mpeg2), "11" "0"},
        {"table zero 0,-1", pair(0, -1, false, mpeg2), "11" "1"},
        {"table one 0,1", pair(0, 1, true, mpeg2), "10" "0"},
        {"table zero 31,1", pair(31, 1, false, mpeg2), "0000000000011011" "0"},
        {"table one 0,15", pair(0, 15, true, mpeg2), "11111111" "0"},
        {"table zero 1,18", pair(1, -18, false, mpeg2), "0000000000010000" "1"},
        {"table zero 0,40", pair(0, 40, false, mpeg2), "000000000010000" "0"},
        {"MPEG-2 escape 0,41", pair(0, 41, false, mpeg2), "000001" "000000" "000000101001"},
        {"MPEG-2 escape 2,6", pair(2, 6, true, mpeg2), "000001" "000010" "000000000110"},
        {"MPEG-2 escape 63,-2047", pair(63, -2047, false, mpeg2), "000001" "111111" "100000000001"},
        {"MPEG-1 escape 3,200", pair(3, 200, false, mpeg1), "000001" "000011" "00000000" "11001000"},
        {"MPEG-1 escape 3,-200", pair(3, -200, false, mpeg1), "000001" "000011" "10000000" "00111000"},
        {"MPEG-1 escape 0,-128", pair(0, -128, false, mpeg1), "000001" "000000" "10000000" "10000000"},
        {"MPEG-1 escape 0,-127", pair(0, -127, false, mpeg1), "000001" "000000" "10000001"},
        {"MPEG-1 escape 0,127", pair(0, 127, false, mpeg1), "000001" "000000" "01111111"},
        {"MPEG-1 escape 0,128", pair(0, 128, false, mpeg1), "000001" "000000" "00000000" "10000000"},
        {"MPEG-1 escape 40,255", pair(40, -255, false, mpeg1), "000001" "101000" "10000000" "00000001"},
        {"non-intra first 0,+1", nonIntra({{0, 1}}), "10" "10"},
        {"non-intra first 0,-1 then 1,-1", nonIntra({{0, -1}, {2, -1}}), "11" "011" "1" "10"},
        {"non-intra first at run 3", nonIntra({{3, 1}}), "00111" "0" "10"},
        {"non-intra first 0,2", nonIntra({{0, 2}}), "0100" "0" "10"},
        {"intra AC, table one, empty",
         [](BitstreamWriter& out, Reporter& r) {
             const std::array<std::int16_t, 64> levels{50};  // DC is not part of the AC
             return WriteIntraBlockAc(out, r, levels.data(), kZigzagScan, 1, VideoSyntax::Mpeg2);
         },
         "0110"},
        {"intra AC, table zero, alternate scan",
         [](BitstreamWriter& out, Reporter& r) {
             std::array<std::int16_t, 64> levels{};
             levels[8] = 1;  // scan position 1 of the alternate scan
             levels[1] = -2;  // scan position 4
             return WriteIntraBlockAc(out, r, levels.data(), kAlternateScan, 0, VideoSyntax::Mpeg2);
         },
         "11" "0" "0000100" "1" "10"},
    };
    for (const WriteCase& c : cases) {
        BitCapture capture;
        EXPECT_TRUE(c.write(capture.Writer(), capture.reporter)) << c.what;
        EXPECT_EQ(capture.Bits(), c.bits) << c.what;
        EXPECT_TRUE(capture.reporter.errors.empty()) << c.what;
    }
}

// Values the syntax cannot carry: nothing is written, and the picture-level failures say why.
TEST(VlcWriter, RefusesWhatTheSyntaxCannotCarry) {
    const auto mpeg1 = VideoSyntax::Mpeg1, mpeg2 = VideoSyntax::Mpeg2;
    struct Case {
        const char* what;
        std::function<bool(BitstreamWriter&, Reporter&)> write;
        std::string message;
    };
    const auto pair = [](int run, int level, VideoSyntax syntax) {
        return [=](BitstreamWriter& out, Reporter& r) { return WriteRunLevel(out, r, run, level, false, syntax); };
    };
    const Case cases[] = {
        {"MPEG-1 DC 256", [=](BitstreamWriter& o, Reporter& r) { return WriteDcDifference(o, r, 256, false, mpeg1); },
         "DC value out of range (256)\n"},
        {"MPEG-2 DC -2048", [=](BitstreamWriter& o, Reporter& r) { return WriteDcDifference(o, r, -2048, true, mpeg2); },
         "DC value out of range (-2048)\n"},
        {"run 64", pair(64, 1, mpeg2), "AC value out of range (run=64, signed_level=1)\n"},
        {"negative run", pair(-1, 1, mpeg2), "AC value out of range (run=-1, signed_level=1)\n"},
        {"level 0", pair(0, 0, mpeg2), "AC value out of range (run=0, signed_level=0)\n"},
        {"MPEG-1 level 256", pair(5, 256, mpeg1), "AC value out of range (run=5, signed_level=256)\n"},
        {"MPEG-2 level -2048", pair(5, -2048, mpeg2), "AC value out of range (run=5, signed_level=-2048)\n"},
        {"intra block with a bad level",
         [](BitstreamWriter& o, Reporter& r) {
             std::array<std::int16_t, 64> levels{};
             levels[1] = 300;
             return WriteIntraBlockAc(o, r, levels.data(), kZigzagScan, 0, VideoSyntax::Mpeg1);
         },
         "AC value out of range (run=0, signed_level=300)\n"},
        {"I-picture forward type", [](BitstreamWriter& o, Reporter&) { return WriteMacroblockType(o, 1, 8); }, ""},
        {"P-picture backward type", [](BitstreamWriter& o, Reporter&) { return WriteMacroblockType(o, 2, 4); }, ""},
        {"B-picture quant without pattern", [](BitstreamWriter& o, Reporter&) { return WriteMacroblockType(o, 3, 24); }, ""},
        {"motion beyond wrap-around", [](BitstreamWriter& o, Reporter&) { return WriteMotionVectorComponent(o, 64, 1); }, ""},
        {"f_code 0", [](BitstreamWriter& o, Reporter&) { return WriteMotionVectorComponent(o, 1, 0); }, ""},
        {"f_code 10", [](BitstreamWriter& o, Reporter&) { return WriteMotionVectorComponent(o, 1, 10); }, ""},
        {"dmvector 2", [](BitstreamWriter& o, Reporter&) { return WriteDmvector(o, 2); }, ""},
        {"empty non-intra block",
         [](BitstreamWriter& o, Reporter& r) {
             const std::array<std::int16_t, 64> levels{};
             return WriteNonIntraBlock(o, r, levels.data(), kZigzagScan, VideoSyntax::Mpeg2);
         },
         ""},
    };
    for (const Case& c : cases) {
        BitCapture capture;
        EXPECT_FALSE(c.write(capture.Writer(), capture.reporter)) << c.what;
        EXPECT_EQ(capture.Bits(), "") << c.what;
        if (c.message.empty()) {
            EXPECT_TRUE(capture.reporter.errors.empty()) << c.what;
        } else {
            EXPECT_EQ(capture.reporter.errors, std::vector<std::string>{c.message}) << c.what;
        }
    }
}

// Decodes one motion vector component as a decoder does, from the predictor, with wrap-around.
int DecodeMotionComponent(BitText& bits, int predictor, int f_code) {
    int code = -1;
    for (int i = 0; i < static_cast<int>(kMotionCodes.size()) && code < 0; ++i)
        if (bits.Match(kMotionCodes[i])) code = i;
    if (code < 0) throw std::runtime_error("no motion_code");
    const int r = f_code - 1, f = 1 << r;
    int delta = code;
    if (code != 0) {
        const bool negative = bits.Read(1) == 1;
        const int residual = r > 0 ? static_cast<int>(bits.Read(r)) : 0;
        delta = f == 1 ? code : (code - 1) * f + residual + 1;
        if (negative) delta = -delta;
    }
    int vector = predictor + delta;
    if (vector < -16 * f) vector += 32 * f;
    if (vector > 16 * f - 1) vector -= 32 * f;
    return vector;
}

TEST(VlcWriter, MotionVectorsRoundTripForEveryFCodeIncludingTheRangeLimits) {
    std::mt19937 random(17);
    for (int f_code = 1; f_code <= 9; ++f_code) {
        const int f = 1 << (f_code - 1), low = -16 * f, high = 16 * f - 1;
        std::vector<int> values = {low, low + 1, -1, 0, 1, high - 1, high};
        std::uniform_int_distribution<int> any(low, high);
        for (int i = 0; i < 20; ++i) values.push_back(any(random));
        for (int predictor : values)
            for (int vector : values) {
                BitCapture capture;
                ASSERT_TRUE(WriteMotionVectorComponent(capture.Writer(), vector - predictor, f_code));
                BitText bits(capture.Bits());
                ASSERT_EQ(DecodeMotionComponent(bits, predictor, f_code), vector)
                    << "f_code " << f_code << " predictor " << predictor;
                ASSERT_TRUE(bits.AtEnd());
            }
    }
}

// Decodes a run-level pair or end_of_block (returns false) as written by the block writers.
bool DecodePair(BitText& bits, bool tableOne, VideoSyntax syntax, bool first, int& run, int& level) {
    if (first && !tableOne && bits.Match({0x1, 1})) {  // 1s: run 0, level +-1
        run = 0;
        level = bits.Read(1) ? -1 : 1;
        return true;
    }
    if (bits.Match(tableOne ? kEndOfBlockTableOne : kEndOfBlockTableZero)) return false;
    if (bits.Match(kDctEscape)) {
        run = static_cast<int>(bits.Read(6));
        if (syntax == VideoSyntax::Mpeg2) {
            level = bits.ReadSigned(12);
        } else {
            level = bits.ReadSigned(8);
            if (level == 0) level = static_cast<int>(bits.Read(8));
            else if (level == -128) level = static_cast<int>(bits.Read(8)) - 256;
        }
        return true;
    }
    for (run = 0; run < 32; ++run)
        for (int magnitude = 1; magnitude <= 40; ++magnitude)
            if (bits.Match(DctCoefficientCode(run, magnitude, tableOne))) {
                level = bits.Read(1) ? -magnitude : magnitude;
                return true;
            }
    throw std::runtime_error("undecodable coefficient");
}

TEST(VlcWriter, BlocksRoundTripThroughEveryTableScanAndSyntax) {
    std::mt19937 random(23);
    for (VideoSyntax syntax : {VideoSyntax::Mpeg1, VideoSyntax::Mpeg2}) {
        const int maxLevel = MaxLevel(syntax);
        std::uniform_int_distribution<int> position(0, 63), small(-6, 6), large(-maxLevel, maxLevel), density(1, 40);
        // Blocks at the edges of the scan first: only the last coefficient, every coefficient, a
        // first coefficient of +-1 (the short code) or +-2, and runs of 31, 32 and 62.
        std::vector<std::array<std::int16_t, 64>> edges(8);
        edges[0][63] = -1;
        for (int i = 0; i < 64; ++i) edges[1][i] = static_cast<std::int16_t>(i % 3 == 0 ? -maxLevel : (i % 2 ? 1 : -41));
        edges[2][0] = 1, edges[2][63] = 2;
        edges[3][0] = -1, edges[3][1] = 1;
        edges[4][0] = 2, edges[4][8] = -2;
        edges[5][0] = -2, edges[5][63] = 1;
        edges[6][0] = 3, edges[6][kZigzagScan[32]] = 1, edges[6][kZigzagScan[33]] = 1;
        edges[7][kZigzagScan[1]] = 5, edges[7][63] = -6;
        for (int n = 0; n < 400; ++n) {
            std::array<std::int16_t, 64> levels{};
            const int count = density(random);
            if (n < 32) {
                levels = edges[static_cast<std::size_t>(n / 4)];
            } else {
                for (int i = 0; i < count; ++i)
                    levels[position(random)] = static_cast<std::int16_t>(i % 5 == 0 ? large(random) : small(random));
            }
            const bool intra = n % 2 == 0;
            const int intra_vlc_format = syntax == VideoSyntax::Mpeg2 && (n / 2) % 2;
            const ScanOrder& scan = ScanFor(syntax == VideoSyntax::Mpeg2 && (n / 4) % 2);
            if (!intra && std::all_of(levels.begin(), levels.end(), [](int v) { return v == 0; })) levels[5] = 1;

            BitCapture capture;
            const bool written = intra ? WriteIntraBlockAc(capture.Writer(), capture.reporter, levels.data(), scan,
                                                           intra_vlc_format, syntax)
                                       : WriteNonIntraBlock(capture.Writer(), capture.reporter, levels.data(), scan, syntax);
            ASSERT_TRUE(written);
            BitText bits(capture.Bits());
            std::array<std::int16_t, 64> decoded{};
            if (intra) decoded[0] = levels[0];
            int k = intra ? 1 : 0;
            int run = 0, level = 0;
            const bool tableOne = intra && intra_vlc_format;
            for (bool first = !intra; DecodePair(bits, tableOne, syntax, first, run, level); first = false) {
                k += run;
                ASSERT_LT(k, 64);
                decoded[scan[k++]] = static_cast<std::int16_t>(level);
            }
            ASSERT_TRUE(bits.AtEnd());
            ASSERT_EQ(decoded, levels) << "block " << n;
        }
    }
}

}  // namespace
}  // namespace vantorm
