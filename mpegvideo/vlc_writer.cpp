#include "mpegvideo/vlc_writer.h"

#include <cstdio>
#include <cstdlib>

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
    int run = 0;
    for (int k = 1; k < 64; ++k) {
        const int level = levels[scan[k]];
        if (level == 0) {
            ++run;
            continue;
        }
        if (!WriteRunLevel(out, reporter, run, level, tableOne, syntax)) return false;
        run = 0;
    }
    WriteEndOfBlock(out, tableOne);
    return true;
}

bool WriteNonIntraBlock(BitstreamWriter& out, Reporter& reporter, const std::int16_t* levels,
                        const ScanOrder& scan, VideoSyntax syntax) {
    bool first = true;
    int run = 0;
    for (int k = 0; k < 64; ++k) {
        const int level = levels[scan[k]];
        if (level == 0) {
            ++run;
            continue;
        }
        if (first && run == 0 && (level == 1 || level == -1)) {
            // The first coefficient has a short code of its own: no end of block can come first.
            out.PutBits(level < 0 ? 0x3 : 0x2, 2);
        } else if (!WriteRunLevel(out, reporter, run, level, false, syntax)) {
            return false;
        }
        first = false;
        run = 0;
    }
    if (first) return false;
    WriteEndOfBlock(out, false);
    return true;
}

}  // namespace vantorm
