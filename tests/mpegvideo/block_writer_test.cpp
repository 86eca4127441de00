// The scanners and the macroblock block writer against the plain loop they replace: every scan
// position in turn, zeros counted, each pair through WriteRunLevel and then end_of_block.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "mpegvideo/bit_buffer.h"
#include "mpegvideo/block_scan.h"
#include "mpegvideo/routine_table.h"
#include "mpegvideo/scan_tables.h"
#include "mpegvideo/vlc_writer.h"
#include "tests/mpegvideo/vlc_test_bits.h"

namespace vantorm {
namespace {

using test::BitCapture;
using Block = std::array<std::int16_t, 64>;

// The plain writer of one block: the DC difference of an intra block, its pairs, end_of_block.
bool PlainBlock(BitstreamWriter& out, Reporter& reporter, const Block& levels, const ScanOrder& scan, bool intra,
                int dcDelta, bool chroma, int intra_vlc_format, VideoSyntax syntax) {
    // The DC difference stands in for position 0, which is why the loop below starts at 1 for
    // intra blocks.
    if (intra && !WriteDcDifference(out, reporter, dcDelta, chroma, syntax)) return false;
    // Non-intra blocks stay on the first table whatever intra_vlc_format says. The same choice
    // must reach end_of_block, whose code depends on the table.
    const bool tableOne = intra && intra_vlc_format != 0;
    int run = 0;
    for (int k = intra ? 1 : 0; k < 64; ++k) {
        const int level = levels[scan[k]];
        if (level == 0) {
            ++run;
            continue;
        }
        // Only position 0 of a non-intra block qualifies, where the run is necessarily 0. A level
        // of 1 gives the bits 10 and -1 gives 11. The first pattern is also end_of_block in table
        // zero, but a coded block cannot begin with that, so a decoder can tell them apart.
        if (!intra && k == 0 && (level == 1 || level == -1))
            out.PutBits(level < 0 ? 0x3u : 0x2u, 2);  // the first coefficient's short code 1s
        else if (!WriteRunLevel(out, reporter, run, level, tableOne, syntax))
            return false;
        run = 0;
    }
    // Zeros after the last coefficient are still counted in run at this point but are never
    // written; end_of_block implies them.
    WriteEndOfBlock(out, tableOne);
    return true;
}

// Blocks of every density, with runs from 0 to 63 and levels from +-1 to the syntax's limit:
// the short codes, table codes near their edges (40, 18, 5), escapes, MPEG-1's +-127 and +-128.
Block RandomBlock(std::mt19937& random, VideoSyntax syntax) {
    const int maxLevel = MaxLevel(syntax);
    // The upper bounds are cut to maxLevel when a magnitude is drawn, so a lower bound must not
    // exceed the limit of either syntax. The pair {1, 1} appears twice to make the smallest levels
    // more frequent.
    const int ranges[][2] = {{1, 1}, {1, 1}, {2, 5}, {6, 18}, {19, 41}, {42, maxLevel}, {126, 129}, {maxLevel, maxLevel}};
    std::uniform_int_distribution<int> range(0, 7), density(0, 6), position(0, 63);
    Block levels{};
    const int kind = density(random);
    if (kind == 0) {
        levels[position(random)] = 1;  // one coefficient anywhere: runs up to 63
    } else {
        // Kinds 1 to 5 make 2, 4, 8, 16 or 32 draws at random positions, which may coincide, so
        // fewer coefficients can result. Kind 6 fills all 64 positions in turn.
        const int count = kind == 6 ? 64 : 1 << kind;
        for (int i = 0; i < count; ++i) {
            const auto& r = ranges[range(random)];
            const int magnitude = std::uniform_int_distribution<int>(r[0], std::min(r[1], maxLevel))(random);
            levels[count == 64 ? i : position(random)] = static_cast<std::int16_t>(random() & 1 ? magnitude : -magnitude);
        }
    }
    return levels;
}

std::vector<BlockScanner> Scanners() {
    // The plain scanner is always tested. The others join only if the processor has their
    // instructions, since calling them elsewhere would stop the program. The classes are ordered,
    // so an AVX-512 machine tests all three.
    std::vector<BlockScanner> scanners = {ScanBlockPlain};
    if (DetectedProcessorClass() >= ProcessorClass::Avx2) scanners.push_back(ScanBlockAvx2);
    if (DetectedProcessorClass() >= ProcessorClass::Avx512) scanners.push_back(ScanBlockAvx512);
    return scanners;
}

TEST(BlockScan, EveryScannerGivesTheLevelsInScanOrder) {
    std::mt19937 random(41);
    ScanOrder reversed;  // a scan that neither table has
    // This is still a permutation of 0 to 63, so each coefficient is visited once, but position 0
    // now reads coefficient 63. A scanner that assumed one of the two standard tables would fail
    // on it.
    for (int k = 0; k < 64; ++k) reversed[k] = static_cast<std::uint8_t>(63 - k);
    for (BlockScanner scanner : Scanners())
        for (const ScanOrder* scan : {&kZigzagScan, &kAlternateScan, static_cast<const ScanOrder*>(&reversed)})
            for (int n = 0; n < 200; ++n) {
                // The first round uses an empty block, for which no bit of nonZero may be set.
                const Block levels = n == 0 ? Block{} : RandomBlock(random, VideoSyntax::Mpeg2);
                ScannedBlock block;
                scanner(levels.data(), *scan, block);
                for (int k = 0; k < 64; ++k) {
                    const int level = levels[(*scan)[k]];
                    // Bit k stands for scan position k, not for the coefficient's place in the
                    // block. Levels are compared only where the bit is set, so a scanner may leave
                    // anything at the zero positions.
                    ASSERT_EQ((block.nonZero >> k) & 1, level != 0 ? 1u : 0u) << "position " << k;
                    if (level != 0) {
                        ASSERT_EQ(block.levels[k], level) << "position " << k;
                    }
                }
            }
}

// Whole macroblocks of 4:2:0, 4:2:2 and 4:4:4, intra with either table and non-intra with a
// pattern, after a random number of bits already gathered: the bits of the plain loop, block by
// block, and the same DC predictors after.
TEST(BlockWriter, MacroblocksGiveThePlainLoopsBitsForEveryTableScanAndSyntax) {
    std::mt19937 random(43);
    for (BlockScanner scanner : Scanners())
        for (VideoSyntax syntax : {VideoSyntax::Mpeg1, VideoSyntax::Mpeg2})
            for (int n = 0; n < 300; ++n) {
                // The block count repeats every 3 rounds and the other choices every 8, so 24
                // rounds of MPEG-2 cover every combination. For example, n = 7 gives 8 blocks,
                // non-intra, intra_vlc_format 1 and the second scan choice.
                const int blocks = syntax == VideoSyntax::Mpeg1 ? 6 : std::array<int, 3>{6, 8, 12}[n % 3];
                const bool intra = n % 2 == 0;
                const int intra_vlc_format = syntax == VideoSyntax::Mpeg2 && (n / 2) % 2;
                const ScanOrder& scan = ScanFor(syntax == VideoSyntax::Mpeg2 && (n / 4) % 2);
                std::vector<std::int16_t> levels(static_cast<std::size_t>(blocks) * 64);
                int cbp = 0;
                for (int b = 0; b < blocks; ++b) {
                    Block block = RandomBlock(random, syntax);
                    // With predictors from 0 to 255, these limits keep every DC difference within
                    // what the syntax can carry: at most 255 either way for MPEG-1 and 2047 for
                    // MPEG-2.
                    const int dcLimit = syntax == VideoSyntax::Mpeg1 ? 255 : 2047;
                    if (intra) block[0] = static_cast<std::int16_t>(std::uniform_int_distribution<int>(0, dcLimit)(random));
                    const bool coded = std::any_of(block.begin(), block.end(), [](int v) { return v != 0; });
                    // About a quarter of the non-intra blocks with coefficients are left out of
                    // the pattern, so the writer must obey cbp rather than look at the levels.
                    // Intra macroblocks keep cbp at 0 and still have all their blocks written.
                    if (!intra && coded && random() % 4 != 0) cbp |= 1 << (blocks - 1 - b);
                    std::copy(block.begin(), block.end(), levels.begin() + b * 64);
                }
                // The lead is put in two parts so that no call exceeds 32 bits: 45 becomes 13 and
                // then 32. Starting at varied bit offsets makes codes straddle the buffer's word
                // boundaries in different places.
                const int lead = static_cast<int>(random() % 64);
                const int predictors[3] = {static_cast<int>(random() % 256), static_cast<int>(random() % 256),
                                           static_cast<int>(random() % 256)};

                BitCapture expected;
                expected.Writer().PutBits(0x5A5A5A5Au, lead % 32);
                expected.Writer().PutBits(0x0F0F0F0Fu, lead - lead % 32);
                int plainPredictors[3] = {predictors[0], predictors[1], predictors[2]};
                for (int b = 0; b < blocks; ++b) {
                    Block block;
                    std::copy(levels.begin() + b * 64, levels.begin() + b * 64 + 64, block.begin());
                    // The first four blocks are luma, then the two chroma components alternate:
                    // blocks 4, 5, 6 and 7 give 1, 2, 1 and 2.
                    const int component = b < 4 ? 0 : 1 + ((b - 4) & 1);
                    if (!intra && !(cbp & (1 << (blocks - 1 - b)))) continue;
                    ASSERT_TRUE(PlainBlock(expected.Writer(), expected.reporter, block, scan, intra,
                                           block[0] - plainPredictors[component], component != 0, intra_vlc_format,
                                           syntax));
                    // The next block of the same component is coded against this DC, so the update
                    // has to follow the write that used the old value.
                    plainPredictors[component] = block[0];
                }

                BitBuffer buffer;
                buffer.Reserve(BitBuffer::kMacroblockBytes * 4);
                buffer.PutBits(0x5A5A5A5Au, lead % 32);
                buffer.PutBits(0x0F0F0F0Fu, lead - lead % 32);
                int dcPredictor[3] = {predictors[0], predictors[1], predictors[2]};
                BitCapture written;
                // The writer gets its own copy of the predictors and changes it in place, which
                // allows both copies to be compared afterwards.
                ASSERT_TRUE(WriteMacroblockBlocks(buffer, written.reporter, levels.data(), blocks, cbp, intra,
                                                  dcPredictor, scan, intra_vlc_format, syntax, scanner));
                buffer.AppendTo(written.Writer());
                ASSERT_EQ(written.Bits(), expected.Bits()) << "macroblock " << n;
                // Predictors are compared for intra macroblocks only. The plain loop also moves
                // them for coded non-intra blocks, where the difference is never written.
                for (int c = 0; c < 3 && intra; ++c) ASSERT_EQ(dcPredictor[c], plainPredictors[c]);
            }
}

// A level or DC difference the syntax cannot carry fails the macroblock with the plain
// writers' own report.
TEST(BlockWriter, ValuesOutOfRangeFailWithTheirReport) {
    // The position counts coefficients in block order, not scan order. Position 9 comes fifth in
    // the zigzag scan, after four zeros, hence run=4 in the first message.
    struct Case {
        const char* what;
        bool intra;
        VideoSyntax syntax;
        int position, level;
        std::string message;
    };
    const Case cases[] = {
        {"MPEG-1 AC level 256", false, VideoSyntax::Mpeg1, 9, 256, "AC value out of range (run=4, signed_level=256)\n"},
        {"MPEG-2 AC level -2048", true, VideoSyntax::Mpeg2, 1, -2048, "AC value out of range (run=0, signed_level=-2048)\n"},
        {"MPEG-1 DC difference 256", true, VideoSyntax::Mpeg1, 0, 256, "DC value out of range (256)\n"},
    };
    for (BlockScanner scanner : Scanners())
        for (const Case& c : cases) {
            std::vector<std::int16_t> levels(6 * 64);
            levels[static_cast<std::size_t>(c.position)] = static_cast<std::int16_t>(c.level);
            int dcPredictor[3] = {0, 0, 0};
            BitBuffer buffer;
            buffer.Reserve(BitBuffer::kMacroblockBytes);
            RecordingReporter reporter;
            // Pattern 0x20 is bit 5, the first of six blocks, which is where the level was placed.
            // The predictors are 0, so in the DC case the difference is the level itself, 256.
            EXPECT_FALSE(WriteMacroblockBlocks(buffer, reporter, levels.data(), 6, 0x20, c.intra, dcPredictor,
                                               kZigzagScan, 0, c.syntax, scanner))
                << c.what;
            // Comparing the whole list also requires that the failure is reported exactly once.
            EXPECT_EQ(reporter.errors, std::vector<std::string>{c.message}) << c.what;
        }
}

}  // namespace
}  // namespace vantorm
