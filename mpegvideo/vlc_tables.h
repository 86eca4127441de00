#pragma once

#include <array>
#include <cstdint>

namespace vantorm {

// One variable-length code: the low `length` bits of `code`, sent most significant first.
// A length of 0 means the table has no code for that value.
struct VlcCode {
    std::uint16_t code = 0;
    std::uint8_t length = 0;
};

// macroblock_address_increment codes for increments 1..33 (index 0 unused).
extern const std::array<VlcCode, 34> kMacroblockAddressIncrementCodes;
// macroblock_escape: adds 33 to the increment that follows.
inline constexpr VlcCode kMacroblockEscape{0x008, 11};

// macroblock_type for picture_coding_type 1 (I), 2 (P), 3 (B) and an mb_type bit set (1 intra,
// 2 coded pattern, 4 backward, 8 forward, 16 quantiser change); length 0 for a combination that
// the picture type does not have.
VlcCode MacroblockTypeCode(int picture_coding_type, int mb_type);

// coded_block_pattern codes for the six-block patterns 0..63 (block 0 is bit 5). Pattern 0 exists
// only in MPEG-2 (for 4:2:2 and 4:4:4 macroblocks whose first six blocks are empty).
extern const std::array<VlcCode, 64> kCodedBlockPatternCodes;

// motion_code codes for |motion_code| 0..16, without the sign bit that follows a non-zero code.
extern const std::array<VlcCode, 17> kMotionCodes;

// dmvector codes for -1, 0, +1 (index dmvector + 1).
extern const std::array<VlcCode, 3> kDmvectorCodes;

// dct_dc_size_luminance and dct_dc_size_chrominance codes for sizes 0..11.
extern const std::array<VlcCode, 12> kDctDcSizeLuminanceCodes;
extern const std::array<VlcCode, 12> kDctDcSizeChrominanceCodes;

// The code of a run-level pair (run 0..63, |level| >= 1) without its sign bit, from DCT
// coefficient table zero, or table one (intra blocks with intra_vlc_format 1); length 0 when the
// pair must be escaped.
VlcCode DctCoefficientCode(int run, int absoluteLevel, bool tableOne);

// end_of_block in table zero (10) and table one (0110); the escape prefix 0000 01 of both.
inline constexpr VlcCode kEndOfBlockTableZero{0x2, 2};
inline constexpr VlcCode kEndOfBlockTableOne{0x6, 4};
inline constexpr VlcCode kDctEscape{0x01, 6};

}  // namespace vantorm
