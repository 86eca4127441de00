#include "mpegvideo/vlc_writer.h"

#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "mpegvideo/vlc_tables.h"

namespace vantorm {

namespace {

constexpr int kMaxAddressIncrementCode = 33;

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

// Bit i set when the level at raster position i is non-zero.
std::uint64_t NonZeroMask(const std::int16_t* levels) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    std::uint64_t mask = 0;
    for (int i = 0; i < 64; i += 16) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + i));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + i + 8));
        const __m128i zeros = _mm_packs_epi16(_mm_cmpeq_epi16(low, zero), _mm_cmpeq_epi16(high, zero));
        mask |= static_cast<std::uint64_t>(~_mm_movemask_epi8(zeros) & 0xFFFF) << i;
    }
    return mask;
#else
    std::uint64_t mask = 0;
    for (int i = 0; i < 64; ++i) mask |= static_cast<std::uint64_t>(levels[i] != 0) << i;
    return mask;
#endif
}

// The inverse of a scan: the scan position of every raster position.
std::array<std::uint8_t, 64> InverseScan(const ScanOrder& scan) {
    std::array<std::uint8_t, 64> inverse{};
    for (int k = 0; k < 64; ++k) inverse[scan[k]] = static_cast<std::uint8_t>(k);
    return inverse;
}

const std::array<std::uint8_t, 64> kInverseZigzag = InverseScan(kZigzagScan);
const std::array<std::uint8_t, 64> kInverseAlternate = InverseScan(kAlternateScan);

// A raster-order mask turned into scan order, one step per set bit.
std::uint64_t ScanOrderMask(std::uint64_t raster, const ScanOrder& scan) {
    std::array<std::uint8_t, 64> other;
    const std::uint8_t* inverse = &scan == &kZigzagScan      ? kInverseZigzag.data()
                                  : &scan == &kAlternateScan ? kInverseAlternate.data()
                                                             : (other = InverseScan(scan)).data();
    std::uint64_t mask = 0;
    for (; raster != 0; raster &= raster - 1) mask |= std::uint64_t{1} << inverse[std::countr_zero(raster)];
    return mask;
}

// A code of a table, which has no bits above its length.
template <typename Out>
void PutTableCode(Out& out, std::uint32_t code, int length) {
    if constexpr (std::is_same_v<Out, BitBuffer::Run>)
        out.PutCleanBits(code, length);
    else
        out.PutBits(code, length);
}

// The run-level pairs of the scan positions set in pairs, each run counted from the position
// after `previous` (the last position already sent, or -1), then end_of_block; first the lead
// bits (the short code of a first coefficient, or none).
template <typename Out>
bool PairsAndEnd(Out& out, Reporter& reporter, const std::int16_t* levels, const ScanOrder& scan,
                 std::uint64_t pairs, int previous, std::uint32_t lead, int leadLength, bool tableOne,
                 VideoSyntax syntax) {
    const SignedRunLevelCodes& table = tableOne ? kSignedTableOne : kSignedTableZero;
    out.PutBits(lead, leadLength);
    for (; pairs != 0; pairs &= pairs - 1) {
        const int k = std::countr_zero(pairs);
        const int run = k - previous - 1;
        previous = k;
        const int level = levels[scan[k]];
        const auto index = static_cast<unsigned>(level + kLevelIndexOffset);
        const std::uint32_t entry = run < 32 && index <= 2 * kLevelIndexOffset ? table[run][index] : 0;
        if (entry != 0) {
            PutTableCode(out, entry >> 5, static_cast<int>(entry & 31));
            continue;
        }
        // Outside the table, the pair is escaped (its code is built here rather than by
        // WriteRunLevel, so that the bits stay in registers).
        if (!ValidRunLevel(run, level, syntax)) return ReportAcOutOfRange(reporter, run, level);
        int length = 0;
        const std::uint32_t escape = EscapeCode(run, level, syntax, length);
        out.PutBits(escape, length);
    }
    const VlcCode end = tableOne ? kEndOfBlockTableOne : kEndOfBlockTableZero;
    out.PutBits(end.code, end.length);
    return true;
}

// PairsAndEnd, for gathered bits with their accumulator held in registers for the block.
template <typename Out>
bool WritePairsAndEnd(Out& out, Reporter& reporter, const std::int16_t* levels, const ScanOrder& scan,
                      std::uint64_t pairs, int previous, std::uint32_t lead, int leadLength, bool tableOne,
                      VideoSyntax syntax) {
    if constexpr (std::is_same_v<Out, BitBuffer>) {
        BitBuffer::Run run(out);
        return PairsAndEnd(run, reporter, levels, scan, pairs, previous, lead, leadLength, tableOne, syntax);
    } else {
        return PairsAndEnd(out, reporter, levels, scan, pairs, previous, lead, leadLength, tableOne, syntax);
    }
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
    const int extraBits = blocksPerMacroblock - 6;
    const VlcCode code = kCodedBlockPatternCodes[(cbp >> extraBits) & 63];
    const std::uint32_t rest = static_cast<std::uint32_t>(cbp) & ((1u << extraBits) - 1u);
    out.PutBits((static_cast<std::uint32_t>(code.code) << extraBits) | rest, code.length + extraBits);
}

template <typename Out>
bool WriteMotionVectorComponent(Out& out, int delta, int f_code) {
    if (f_code < 1 || f_code > 9) return false;
    const int r = f_code - 1;
    const int g = 1 << r;
    // Vectors wrap modulo 32g, so a difference is sent as its value within -16g .. 16g - 1.
    if (delta > 16 * g - 1) delta -= 32 * g;
    if (delta < -16 * g) delta += 32 * g;
    if (delta > 16 * g - 1 || delta < -16 * g) return false;
    const int magnitude = std::abs(delta);
    const int motionCode = (magnitude + g - 1) >> r;
    const VlcCode code = kMotionCodes[motionCode];
    if (motionCode == 0) {
        Put(out, code);
        return true;
    }
    // motion_code, its sign and motion_residual as one run of bits.
    const std::uint32_t sign = delta < 0 ? 1u : 0u;
    const std::uint32_t residual = static_cast<std::uint32_t>((magnitude + g - 1) & (g - 1));
    out.PutBits((((static_cast<std::uint32_t>(code.code) << 1) | sign) << r) | residual, code.length + 1 + r);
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
    const int magnitude = std::abs(delta);
    if (magnitude >= (syntax == VideoSyntax::Mpeg1 ? 256 : 2048)) {
        char text[260];
        std::snprintf(text, sizeof text, "DC value out of range (%d)\n", delta);
        reporter.ReportError(text);
        return false;
    }
    // dct_dc_size and dct_dc_differential as one run of bits.
    const int size = std::bit_width(static_cast<unsigned>(magnitude));
    const VlcCode code = (chroma ? kDctDcSizeChrominanceCodes : kDctDcSizeLuminanceCodes)[size];
    const int value = delta < 0 ? delta + (1 << size) - 1 : delta;
    out.PutBits((static_cast<std::uint32_t>(code.code) << size) | static_cast<std::uint32_t>(value), code.length + size);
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
    const bool tableOne = intra_vlc_format != 0;
    // Scan position 0 is the DC coefficient in both scans; the AC pairs start after it.
    const std::uint64_t pairs = ScanOrderMask(NonZeroMask(levels), scan) & ~std::uint64_t{1};
    return WritePairsAndEnd(out, reporter, levels, scan, pairs, 0, 0, 0, tableOne, syntax);
}

template <typename Out>
bool WriteNonIntraBlock(Out& out, Reporter& reporter, const std::int16_t* levels, const ScanOrder& scan,
                        VideoSyntax syntax) {
    std::uint64_t pairs = ScanOrderMask(NonZeroMask(levels), scan);
    if (pairs == 0) return false;
    const int first = levels[scan[0]];
    if (first == 1 || first == -1) {
        // The first coefficient has a short code of its own: no end of block can come first.
        return WritePairsAndEnd(out, reporter, levels, scan, pairs & ~std::uint64_t{1}, 0, first < 0 ? 0x3u : 0x2u, 2,
                                false, syntax);
    }
    return WritePairsAndEnd(out, reporter, levels, scan, pairs, -1, 0, 0, false, syntax);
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
