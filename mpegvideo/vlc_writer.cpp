#include "mpegvideo/vlc_writer.h"

#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "mpegvideo/vlc_tables.h"

namespace vantorm {

namespace {

constexpr int kMaxAddressIncrementCode = 33;

void Put(BitstreamWriter& out, VlcCode code) { out.PutBits(code.code, code.length); }

// Number of significant bits of v >= 0 (0 for 0).
int SignificantBits(int v) {
    int bits = 0;
    while (v) {
        ++bits;
        v >>= 1;
    }
    return bits;
}

bool ReportAcOutOfRange(Reporter& reporter, int run, int signedLevel) {
    char text[260];
    std::snprintf(text, sizeof text, "AC value out of range (run=%d, signed_level=%d)\n", run, signedLevel);
    reporter.ReportError(text);
    return false;
}

// The escape of a run-level pair that has no table code.
void WriteEscape(BitstreamWriter& out, int run, int signedLevel, VideoSyntax syntax) {
    Put(out, kDctEscape);
    out.PutBits(static_cast<std::uint32_t>(run), 6);
    if (syntax == VideoSyntax::Mpeg2) {
        out.PutBits(static_cast<std::uint32_t>(signedLevel) & 0xFFFu, 12);
        return;
    }
    // MPEG-1: 8 bits for -127..127; larger magnitudes are marked by a leading 0x00 or 0x80 byte.
    if (signedLevel > 127) out.PutBits(0x00, 8);
    if (signedLevel < -127) out.PutBits(0x80, 8);
    out.PutBits(static_cast<std::uint32_t>(signedLevel) & 0xFFu, 8);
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

// Codes gathered into one word and appended to the writer together, up to 32 bits at a time.
class PendingBits {
public:
    explicit PendingBits(BitstreamWriter& out) : out_(out) {}
    void Add(std::uint32_t code, int length) {
        if (count_ + length > 32) Flush();
        bits_ = (bits_ << length) | code;
        count_ += length;
    }
    void Flush() {
        out_.PutBits(static_cast<std::uint32_t>(bits_), count_);
        bits_ = 0;
        count_ = 0;
    }

private:
    BitstreamWriter& out_;
    std::uint64_t bits_ = 0;
    int count_ = 0;
};

// The run-level pairs of the scan positions set in pairs, each run counted from the position
// after `previous` (the last position already sent, or -1), then end_of_block.
bool WritePairsAndEnd(BitstreamWriter& out, Reporter& reporter, const std::int16_t* levels, const ScanOrder& scan,
                      std::uint64_t pairs, int previous, bool tableOne, VideoSyntax syntax) {
    const SignedRunLevelCodes& table = tableOne ? kSignedTableOne : kSignedTableZero;
    PendingBits pending(out);
    for (; pairs != 0; pairs &= pairs - 1) {
        const int k = std::countr_zero(pairs);
        const int run = k - previous - 1;
        previous = k;
        const int level = levels[scan[k]];
        const auto index = static_cast<unsigned>(level + kLevelIndexOffset);
        const std::uint32_t entry = run < 32 && index <= 2 * kLevelIndexOffset ? table[run][index] : 0;
        if (entry != 0) {
            pending.Add(entry >> 5, static_cast<int>(entry & 31));
            continue;
        }
        pending.Flush();
        if (!WriteRunLevel(out, reporter, run, level, tableOne, syntax)) return false;
    }
    const VlcCode end = tableOne ? kEndOfBlockTableOne : kEndOfBlockTableZero;
    pending.Add(end.code, end.length);
    pending.Flush();
    return true;
}
}  // namespace

void WriteMacroblockAddressIncrement(BitstreamWriter& out, int increment) {
    while (increment > kMaxAddressIncrementCode) {
        Put(out, kMacroblockEscape);
        increment -= kMaxAddressIncrementCode;
    }
    Put(out, kMacroblockAddressIncrementCodes[increment < 1 ? 1 : increment]);
}

bool WriteMacroblockType(BitstreamWriter& out, int picture_coding_type, int mb_type) {
    const VlcCode code = MacroblockTypeCode(picture_coding_type, mb_type);
    if (code.length == 0) return false;
    Put(out, code);
    return true;
}

void WriteCodedBlockPattern(BitstreamWriter& out, int cbp, int blocksPerMacroblock) {
    const int extraBits = blocksPerMacroblock - 6;
    Put(out, kCodedBlockPatternCodes[(cbp >> extraBits) & 63]);
    if (extraBits > 0) out.PutBits(static_cast<std::uint32_t>(cbp) & ((1u << extraBits) - 1u), extraBits);
}

bool WriteMotionVectorComponent(BitstreamWriter& out, int delta, int f_code) {
    if (f_code < 1 || f_code > 9) return false;
    const int r = f_code - 1;
    const int g = 1 << r;
    // Vectors wrap modulo 32g, so a difference is sent as its value within -16g .. 16g - 1.
    if (delta > 16 * g - 1) delta -= 32 * g;
    if (delta < -16 * g) delta += 32 * g;
    if (delta > 16 * g - 1 || delta < -16 * g) return false;
    const int magnitude = std::abs(delta);
    const int motionCode = (magnitude + g - 1) >> r;
    Put(out, kMotionCodes[motionCode]);
    if (motionCode != 0) {
        out.Put1Bit(delta < 0 ? 1 : 0);
        if (r > 0) out.PutBits(static_cast<std::uint32_t>((magnitude + g - 1) & (g - 1)), r);
    }
    return true;
}

bool WriteDmvector(BitstreamWriter& out, int dmvector) {
    if (dmvector < -1 || dmvector > 1) return false;
    Put(out, kDmvectorCodes[dmvector + 1]);
    return true;
}

bool WriteDcDifference(BitstreamWriter& out, Reporter& reporter, int delta, bool chroma,
                       VideoSyntax syntax) {
    const int magnitude = std::abs(delta);
    if (magnitude >= (syntax == VideoSyntax::Mpeg1 ? 256 : 2048)) {
        char text[260];
        std::snprintf(text, sizeof text, "DC value out of range (%d)\n", delta);
        reporter.ReportError(text);
        return false;
    }
    const int size = SignificantBits(magnitude);
    Put(out, (chroma ? kDctDcSizeChrominanceCodes : kDctDcSizeLuminanceCodes)[size]);
    if (size > 0) {
        const int value = delta < 0 ? delta + (1 << size) - 1 : delta;
        out.PutBits(static_cast<std::uint32_t>(value), size);
    }
    return true;
}

bool WriteRunLevel(BitstreamWriter& out, Reporter& reporter, int run, int signedLevel,
                   bool tableOne, VideoSyntax syntax) {
    if (!ValidRunLevel(run, signedLevel, syntax)) return ReportAcOutOfRange(reporter, run, signedLevel);
    const VlcCode code = DctCoefficientCode(run, std::abs(signedLevel), tableOne);
    if (code.length == 0) {
        WriteEscape(out, run, signedLevel, syntax);
        return true;
    }
    Put(out, code);
    out.Put1Bit(signedLevel < 0 ? 1 : 0);
    return true;
}

void WriteEndOfBlock(BitstreamWriter& out, bool tableOne) {
    Put(out, tableOne ? kEndOfBlockTableOne : kEndOfBlockTableZero);
}

bool WriteIntraBlockAc(BitstreamWriter& out, Reporter& reporter, const std::int16_t* levels,
                       const ScanOrder& scan, int intra_vlc_format, VideoSyntax syntax) {
    const bool tableOne = intra_vlc_format != 0;
    // Scan position 0 is the DC coefficient in both scans; the AC pairs start after it.
    const std::uint64_t pairs = ScanOrderMask(NonZeroMask(levels), scan) & ~std::uint64_t{1};
    return WritePairsAndEnd(out, reporter, levels, scan, pairs, 0, tableOne, syntax);
}

bool WriteNonIntraBlock(BitstreamWriter& out, Reporter& reporter, const std::int16_t* levels,
                        const ScanOrder& scan, VideoSyntax syntax) {
    std::uint64_t pairs = ScanOrderMask(NonZeroMask(levels), scan);
    if (pairs == 0) return false;
    int previous = -1;
    const int first = levels[scan[0]];
    if (first == 1 || first == -1) {
        // The first coefficient has a short code of its own: no end of block can come first.
        out.PutBits(first < 0 ? 0x3 : 0x2, 2);
        pairs &= ~std::uint64_t{1};
        previous = 0;
    }
    return WritePairsAndEnd(out, reporter, levels, scan, pairs, previous, false, syntax);
}

}  // namespace vantorm
