#include "mpegvideo/vlc_writer.h"

#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "mpegvideo/vlc_tables.h"

namespace vantorm {

namespace {

constexpr int kMaxAddressIncrementCode = 33;
constexpr int kMaxBlocksPerMacroblock = 12;  // 4:4:4

template <typename Out>
void Put(Out& out, VlcCode code) {
    out.PutBits(code.code, code.length);
}

bool ReportAcOutOfRange(Reporter& reporter, int run, int signedLevel) {
    char text[260];
    std::snprintf(text, sizeof text, "AC value out of range (run=%d, signed_level=%d)\n", run, signedLevel);
    reporter.ReportError(text);
    return false;
}

// The escape of a run-level pair that has no table code, as one run of bits: 000001, the 6-bit
// run and the level (MPEG-2: 12 bits; MPEG-1: 8 bits, after a 0x00 or 0x80 byte beyond +-127).
// Returns the bits; length receives their number.
std::uint32_t EscapeCode(int run, int signedLevel, VideoSyntax syntax, int& length) {
    const std::uint32_t prefix = (static_cast<std::uint32_t>(kDctEscape.code) << 6) | static_cast<std::uint32_t>(run);
    if (syntax == VideoSyntax::Mpeg2) {
        length = 24;
        return (prefix << 12) | (static_cast<std::uint32_t>(signedLevel) & 0xFFFu);
    }
    const std::uint32_t level = static_cast<std::uint32_t>(signedLevel) & 0xFFu;
    if (signedLevel > 127 || signedLevel < -127) {
        const std::uint32_t marker = signedLevel > 127 ? 0x00u : 0x80u;
        length = 28;
        return (prefix << 16) | (marker << 8) | level;
    }
    length = 20;
    return (prefix << 8) | level;
}

bool ValidRunLevel(int run, int signedLevel, VideoSyntax syntax) {
    return run >= 0 && run <= 63 && signedLevel != 0 && std::abs(signedLevel) <= MaxLevel(syntax);
}

// The code of every run-level pair of a table with its sign bit, indexed by run and level + 40:
// code << 5 | length, or 0 where the pair is escaped, so that a pair is one look-up and one run
// of bits.
constexpr int kLevelIndexOffset = 40;
using SignedRunLevelCodes = std::array<std::array<std::uint32_t, 2 * kLevelIndexOffset + 1>, 32>;

SignedRunLevelCodes BuildSignedRunLevelCodes(bool tableOne) {
    SignedRunLevelCodes table{};
    for (int run = 0; run < 32; ++run)
        for (int level = 1; level <= kLevelIndexOffset; ++level) {
            const VlcCode code = DctCoefficientCode(run, level, tableOne);
            if (code.length == 0) continue;
            const std::uint32_t length = code.length + 1u;
            table[run][kLevelIndexOffset + level] = (static_cast<std::uint32_t>(code.code) << 1) << 5 | length;
            table[run][kLevelIndexOffset - level] = ((static_cast<std::uint32_t>(code.code) << 1) | 1u) << 5 | length;
        }
    return table;
}

const SignedRunLevelCodes kSignedTableZero = BuildSignedRunLevelCodes(false);
const SignedRunLevelCodes kSignedTableOne = BuildSignedRunLevelCodes(true);

// A code of a table, which has no bits above its length.
template <typename Out>
void PutTableCode(Out& out, std::uint32_t code, int length) {
    if constexpr (std::is_same_v<Out, BitBuffer::Run>)
        out.PutShortBits(code, length);
    else
        out.PutBits(code, length);
}

// Why a block could not be written: the pair or DC difference the syntax cannot carry. The
// writers leave the report to their callers, after the run of bits has ended, so that nothing
// in the pair loop calls out of it and the accumulator stays in registers.
struct BlockFailure {
    explicit BlockFailure(VideoSyntax syntax) : maxLevel(MaxLevel(syntax)) {}
    int maxLevel;  // the largest |level| of the syntax, looked up once for the blocks
    enum Kind { Ac, Dc, EmptyBlock } kind = Ac;
    int run = 0, level = 0;  // the pair, or the DC difference in level
    void Fail(Kind failedKind, int failedRun, int failedLevel) {
        kind = failedKind;
        run = failedRun;
        level = failedLevel;
    }
    bool Report(Reporter& reporter) const {
        if (kind == EmptyBlock) return false;  // nothing the syntax refuses: the caller's own fault
        if (kind == Ac) return ReportAcOutOfRange(reporter, run, level);
        char text[260];
        std::snprintf(text, sizeof text, "DC value out of range (%d)\n", level);
        reporter.ReportError(text);
        return false;
    }
};

// The lead bits (the DC difference of an intra block, the short code of a first coefficient, or
// none; at most 22), then the run-level pairs of the scan positions set in pairs, each run
// counted from the position after `previous` (the last position already sent, or -1), then
// end_of_block. Each code is put when the next one is known, so that end_of_block joins the last.
// A level beyond MaxLevel(syntax) fails into failure.
template <typename Out>
[[gnu::always_inline]] inline bool PairsAndEnd(Out& out, const ScannedBlock& block, std::uint64_t pairs, int previous,
                                               CodeBits lead, bool tableOne, VideoSyntax syntax, BlockFailure& failure) {
    const SignedRunLevelCodes& table = tableOne ? kSignedTableOne : kSignedTableZero;
    const int maxLevel = failure.maxLevel;
    std::uint32_t bits = lead.bits;
    int length = lead.length;
    for (; pairs != 0; pairs &= pairs - 1) {
        PutTableCode(out, bits, length);
        const int k = std::countr_zero(pairs);
        const int run = k - previous - 1;
        previous = k;
        const int level = block.levels[k];
        const auto index = static_cast<unsigned>(level + kLevelIndexOffset);
        const std::uint32_t entry = run < 32 && index <= 2 * kLevelIndexOffset ? table[run][index] : 0;
        if (entry != 0) {
            bits = entry >> 5;
            length = static_cast<int>(entry & 31);
            continue;
        }
        // Outside the table the pair is escaped; run is 0..63 and level non-zero here.
        if (level > maxLevel || level < -maxLevel) {
            failure.Fail(BlockFailure::Ac, run, level);
            return false;
        }
        bits = EscapeCode(run, level, syntax, length);
    }
    // The longest code (an MPEG-1 escape of 28 bits) and end_of_block still fit in 32 bits.
    const VlcCode end = tableOne ? kEndOfBlockTableOne : kEndOfBlockTableZero;
    PutTableCode(out, (bits << end.length) | end.code, length + end.length);
    return true;
}

// dct_dc_size and dct_dc_differential of an intra DC difference as one run of bits; false when
// the syntax cannot carry it.
bool DcDifferenceCode(int delta, bool chroma, VideoSyntax syntax, CodeBits& code) {
    const int magnitude = std::abs(delta);
    if (magnitude >= (syntax == VideoSyntax::Mpeg1 ? 256 : 2048)) return false;
    const int size = std::bit_width(static_cast<unsigned>(magnitude));
    const VlcCode sizeCode = (chroma ? kDctDcSizeChrominanceCodes : kDctDcSizeLuminanceCodes)[size];
    const int value = delta < 0 ? delta + (1 << size) - 1 : delta;
    code = {(static_cast<std::uint32_t>(sizeCode.code) << size) | static_cast<std::uint32_t>(value), sizeCode.length + size};
    return true;
}

// The AC pairs of an intra block after the lead bits (its DC difference, or none).
template <typename Out>
[[gnu::always_inline]] inline bool IntraPairs(Out& out, const ScannedBlock& block, CodeBits lead, int intra_vlc_format,
                                              VideoSyntax syntax, BlockFailure& failure) {
    // Scan position 0 is the DC coefficient in both scans; the AC pairs start after it.
    return PairsAndEnd(out, block, block.nonZero & ~std::uint64_t{1}, 0, lead, intra_vlc_format != 0, syntax, failure);
}

// The pairs of a non-intra block with table zero, the first of run 0 and level +-1 as the short
// code 1s. An empty block fails, writing nothing: it has no coded form. Whether the first takes
// the short code is worked out without a branch, as it varies from block to block.
template <typename Out>
[[gnu::always_inline]] inline bool NonIntraPairs(Out& out, const ScannedBlock& block, VideoSyntax syntax,
                                                 BlockFailure& failure) {
    const std::uint64_t pairs = block.nonZero;
    if (pairs == 0) {
        failure.Fail(BlockFailure::EmptyBlock, 0, 0);
        return false;
    }
    // The level at position 0 counts only where its bit is set (and is then non-zero).
    const int first = block.levels[0];
    const auto shortFirst = static_cast<unsigned>(pairs & 1) & (static_cast<unsigned>(first + 1) <= 2u ? 1u : 0u);
    const CodeBits lead{(shortFirst << 1) | (shortFirst & (first < 0 ? 1u : 0u)), 2 * static_cast<int>(shortFirst)};
    // After a short code no end of block can come first: the pairs start after position 0.
    return PairsAndEnd(out, block, pairs & ~std::uint64_t{shortFirst}, static_cast<int>(shortFirst) - 1, lead, false,
                       syntax, failure);
}

// The block writers for gathered bits put their codes through one run with the accumulator in
// registers; the stream writer takes them as they come. A failure is reported once the run ends.
template <typename Out, typename Write>
bool WithRun(Out& out, Reporter& reporter, VideoSyntax syntax, Write write) {
    BlockFailure failure(syntax);
    bool written;
    if constexpr (std::is_same_v<Out, BitBuffer>) {
        BitBuffer::Run run(out);
        written = write(run, failure);
    } else {
        written = write(out, failure);
    }
    return written || failure.Report(reporter);
}

}  // namespace

template <typename Out>
void WriteMacroblockAddressIncrement(Out& out, int increment) {
    while (increment > kMaxAddressIncrementCode) {
        Put(out, kMacroblockEscape);
        increment -= kMaxAddressIncrementCode;
    }
    Put(out, kMacroblockAddressIncrementCodes[increment < 1 ? 1 : increment]);
}

template <typename Out>
bool WriteMacroblockType(Out& out, int picture_coding_type, int mb_type) {
    const VlcCode code = MacroblockTypeCode(picture_coding_type, mb_type);
    if (code.length == 0) return false;
    Put(out, code);
    return true;
}

template <typename Out>
void WriteCodedBlockPattern(Out& out, int cbp, int blocksPerMacroblock) {
    const CodeBits code = CodedBlockPatternCode(cbp, blocksPerMacroblock);
    out.PutBits(code.bits, code.length);
}

template <typename Out>
bool WriteMotionVectorComponent(Out& out, int delta, int f_code) {
    CodeBits code;
    if (!MotionVectorComponentCode(delta, f_code, code)) return false;
    out.PutBits(code.bits, code.length);
    return true;
}

template <typename Out>
bool WriteDmvector(Out& out, int dmvector) {
    if (dmvector < -1 || dmvector > 1) return false;
    Put(out, kDmvectorCodes[dmvector + 1]);
    return true;
}

template <typename Out>
bool WriteDcDifference(Out& out, Reporter& reporter, int delta, bool chroma, VideoSyntax syntax) {
    CodeBits code{};
    if (!DcDifferenceCode(delta, chroma, syntax, code)) return [&] {
        BlockFailure failure(syntax);
        failure.Fail(BlockFailure::Dc, 0, delta);
        return failure.Report(reporter);
    }();
    out.PutBits(code.bits, code.length);
    return true;
}

template <typename Out>
bool WriteRunLevel(Out& out, Reporter& reporter, int run, int signedLevel, bool tableOne, VideoSyntax syntax) {
    if (!ValidRunLevel(run, signedLevel, syntax)) return ReportAcOutOfRange(reporter, run, signedLevel);
    const VlcCode code = DctCoefficientCode(run, std::abs(signedLevel), tableOne);
    if (code.length == 0) {
        int length = 0;
        const std::uint32_t escape = EscapeCode(run, signedLevel, syntax, length);
        out.PutBits(escape, length);
        return true;
    }
    out.PutBits((static_cast<std::uint32_t>(code.code) << 1) | (signedLevel < 0 ? 1u : 0u), code.length + 1);
    return true;
}

template <typename Out>
void WriteEndOfBlock(Out& out, bool tableOne) {
    Put(out, tableOne ? kEndOfBlockTableOne : kEndOfBlockTableZero);
}

template <typename Out>
bool WriteIntraBlockAc(Out& out, Reporter& reporter, const std::int16_t* levels, const ScanOrder& scan,
                       int intra_vlc_format, VideoSyntax syntax) {
    ScannedBlock block;
    SelectBlockScanner()(levels, scan, block);
    return WithRun(out, reporter, syntax, [&](auto& bits, BlockFailure& failure) {
        return IntraPairs(bits, block, {0, 0}, intra_vlc_format, syntax, failure);
    });
}

template <typename Out>
bool WriteNonIntraBlock(Out& out, Reporter& reporter, const std::int16_t* levels, const ScanOrder& scan,
                        VideoSyntax syntax) {
    ScannedBlock block;
    SelectBlockScanner()(levels, scan, block);
    return WithRun(out, reporter, syntax,
                   [&](auto& bits, BlockFailure& failure) { return NonIntraPairs(bits, block, syntax, failure); });
}

bool WriteMacroblockBlocks(BitBuffer& out, Reporter& reporter, const std::int16_t* levels, int blocks, int cbp,
                           bool intra, int dcPredictor[3], const ScanOrder& scan, int intra_vlc_format,
                           VideoSyntax syntax, BlockScanner scanner) {
    // Every block to be sent is scanned first: the scans do not wait on one another nor on the
    // codes, and the codes then read levels long stored.
    ScannedBlock scanned[kMaxBlocksPerMacroblock];
    int count = 0;
    if (intra) {
        for (; count < blocks; ++count) scanner(levels + 64 * count, scan, scanned[count]);
    } else {
        // The coded blocks only, block 0 at the pattern's highest bit, moved to bit 31.
        for (auto pattern = (static_cast<std::uint32_t>(cbp) & ((1u << blocks) - 1u)) << (32 - blocks); pattern != 0;) {
            const int b = std::countl_zero(pattern);
            pattern &= ~(0x80000000u >> b);
            scanner(levels + 64 * b, scan, scanned[count++]);
        }
    }
    return WithRun(out, reporter, syntax, [&](BitBuffer::Run& run, BlockFailure& failure) {
        if (intra) {
            for (int b = 0; b < blocks; ++b) {
                const int component = b < 4 ? 0 : 1 + ((b - 4) & 1);
                const int dcLevel = levels[64 * b];
                const int delta = dcLevel - dcPredictor[component];
                dcPredictor[component] = dcLevel;
                CodeBits dc{};
                if (!DcDifferenceCode(delta, component != 0, syntax, dc)) {
                    failure.Fail(BlockFailure::Dc, 0, delta);
                    return false;
                }
                if (!IntraPairs(run, scanned[b], dc, intra_vlc_format, syntax, failure)) return false;
            }
            return true;
        }
        for (int n = 0; n < count; ++n)
            if (!NonIntraPairs(run, scanned[n], syntax, failure)) return false;
        return true;
    });
}

// The writers for the stream writer itself and for the bits gathered in memory.
#define VANTORM_VLC_WRITERS(Out)                                                                              \
    template void WriteMacroblockAddressIncrement(Out&, int);                                                 \
    template bool WriteMacroblockType(Out&, int, int);                                                        \
    template void WriteCodedBlockPattern(Out&, int, int);                                                     \
    template bool WriteMotionVectorComponent(Out&, int, int);                                                 \
    template bool WriteDmvector(Out&, int);                                                                   \
    template bool WriteDcDifference(Out&, Reporter&, int, bool, VideoSyntax);                                 \
    template bool WriteRunLevel(Out&, Reporter&, int, int, bool, VideoSyntax);                                \
    template void WriteEndOfBlock(Out&, bool);                                                                \
    template bool WriteIntraBlockAc(Out&, Reporter&, const std::int16_t*, const ScanOrder&, int, VideoSyntax); \
    template bool WriteNonIntraBlock(Out&, Reporter&, const std::int16_t*, const ScanOrder&, VideoSyntax);

VANTORM_VLC_WRITERS(BitstreamWriter)
VANTORM_VLC_WRITERS(BitBuffer)
#undef VANTORM_VLC_WRITERS

}  // namespace vantorm
