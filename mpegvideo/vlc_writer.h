#pragma once

#include <cstdint>
#include <cstdlib>

#include "mpegaudio/bitstream_writer.h"
#include "mpegaudio/reporter.h"
#include "mpegvideo/bit_buffer.h"
#include "mpegvideo/block_scan.h"
#include "mpegvideo/block_quantiser.h"
#include "mpegvideo/scan_tables.h"
#include "mpegvideo/vlc_tables.h"

namespace vantorm {

// Writers of the macroblock and block layer's variable-length codes. Each appends its bits to the
// writer (Out: the stream's BitstreamWriter, or a BitBuffer that gathers a picture's slices);
// the ones that can meet a value the syntax cannot carry return false. Those that the picture
// writer must fail on report it through the reporter in the stream's own words.

// A code and what follows it as one run of bits: the low `length` bits of `bits`.
struct CodeBits {
    std::uint32_t bits = 0;
    int length = 0;
};

// macroblock_address_increment (>= 1): a macroblock_escape for every 33 beyond 33, then the code.
template <typename Out>
void WriteMacroblockAddressIncrement(Out& out, int increment);

// macroblock_type of an mb_type bit set (1 intra, 2 pattern, 4 backward, 8 forward, 16 quant) in
// a picture of picture_coding_type 1, 2 or 3. Returns false, writing nothing, for a set the
// picture type does not have.
template <typename Out>
bool WriteMacroblockType(Out& out, int picture_coding_type, int mb_type);

// coded_block_pattern: cbp holds blocksPerMacroblock (6, 8 or 12) bits, block 0 most significant.
// The top six bits take their code; for 4:2:2 and 4:4:4 the remaining bits follow as they stand.
template <typename Out>
void WriteCodedBlockPattern(Out& out, int cbp, int blocksPerMacroblock);
// Its bits as one run (inline: the picture writer takes one for every coded macroblock).
inline CodeBits CodedBlockPatternCode(int cbp, int blocksPerMacroblock) {
    const int extraBits = blocksPerMacroblock - 6;
    const VlcCode code = kCodedBlockPatternCodes[(cbp >> extraBits) & 63];
    const std::uint32_t rest = static_cast<std::uint32_t>(cbp) & ((1u << extraBits) - 1u);
    return {(static_cast<std::uint32_t>(code.code) << extraBits) | rest, code.length + extraBits};
}


// One motion vector component: delta is the vector minus its predictor in half-pels (in field
// units where the syntax halves them). Wraps delta into the range of f_code (1..9), then writes
// motion_code, its sign and motion_residual. Returns false, writing nothing, when delta lies
// outside what f_code can reach even with wrap-around or f_code is out of range.
template <typename Out>
bool WriteMotionVectorComponent(Out& out, int delta, int f_code);
// The bits WriteMotionVectorComponent writes, into code; false where it fails (inline: the
// picture writer takes one for every component it sends).
inline bool MotionVectorComponentCode(int delta, int f_code, CodeBits& code) {
    if (f_code < 1 || f_code > 9) return false;
    const int r = f_code - 1;
    const int g = 1 << r;
    // Vectors wrap modulo 32g, so a difference is sent as its value within -16g .. 16g - 1.
    if (delta > 16 * g - 1) delta -= 32 * g;
    if (delta < -16 * g) delta += 32 * g;
    if (delta > 16 * g - 1 || delta < -16 * g) return false;
    const int magnitude = std::abs(delta);
    const int motionCode = (magnitude + g - 1) >> r;
    const VlcCode motion = kMotionCodes[motionCode];
    if (motionCode == 0) {
        code = {motion.code, motion.length};
        return true;
    }
    // motion_code, its sign and motion_residual as one run of bits.
    const std::uint32_t sign = delta < 0 ? 1u : 0u;
    const std::uint32_t residual = static_cast<std::uint32_t>((magnitude + g - 1) & (g - 1));
    code = {(((static_cast<std::uint32_t>(motion.code) << 1) | sign) << r) | residual, motion.length + 1 + r};
    return true;
}


// dmvector of dual prime: -1, 0 or +1. Returns false, writing nothing, for other values.
template <typename Out>
bool WriteDmvector(Out& out, int dmvector);

// dct_dc_size (luma or chroma table) and dct_dc_differential of an intra DC difference (levels
// of the DC step). A magnitude of 2048 or more (256 for MPEG-1) fails with
// "DC value out of range (%d)\n".
template <typename Out>
bool WriteDcDifference(Out& out, Reporter& reporter, int delta, bool chroma,
                       VideoSyntax syntax);

// One run-level pair (not the first of a non-intra block): its table code and sign, or the
// escape (MPEG-2: 6-bit run, 12-bit level; MPEG-1: 6-bit run, 8-bit level or the 16-bit form).
// A run outside 0..63, a level of 0 or a |level| above MaxLevel(syntax) fails with
// "AC value out of range (run=%d, signed_level=%d)\n".
template <typename Out>
bool WriteRunLevel(Out& out, Reporter& reporter, int run, int signedLevel,
                   bool tableOne, VideoSyntax syntax);

// end_of_block of table zero or table one.
template <typename Out>
void WriteEndOfBlock(Out& out, bool tableOne);

// The AC levels 1..63 of an intra block (levels in raster order, sent in scan order) as run-level
// pairs with table one when intra_vlc_format is 1, else table zero, then end_of_block.
template <typename Out>
bool WriteIntraBlockAc(Out& out, Reporter& reporter, const std::int16_t* levels,
                       const ScanOrder& scan, int intra_vlc_format, VideoSyntax syntax);

// All 64 levels of a non-intra block (raster order, sent in scan order) with table zero, the
// first pair of run 0 and level +-1 as the short code 1s, then end_of_block. The block must hold
// a non-zero level (its coded_block_pattern bit is set); an empty block returns false and writes
// nothing.
template <typename Out>
bool WriteNonIntraBlock(Out& out, Reporter& reporter, const std::int16_t* levels,
                        const ScanOrder& scan, VideoSyntax syntax);

// The blocks of one macroblock into gathered bits, as one run of codes: levels holds blocks x 64
// levels (raster order each), scanned by scanner. Intra blocks each send their DC difference from
// dcPredictor[component] (which they update) and their AC pairs, with table one when
// intra_vlc_format is 1; non-intra blocks are sent where their coded_block_pattern bit is set.
// Fails as WriteDcDifference and WriteRunLevel do.
bool WriteMacroblockBlocks(BitBuffer& out, Reporter& reporter, const std::int16_t* levels, int blocks, int cbp,
                           bool intra, int dcPredictor[3], const ScanOrder& scan, int intra_vlc_format,
                           VideoSyntax syntax, BlockScanner scanner);

}  // namespace vantorm
