#include "mpegvideo/vlc_tables.h"

namespace vantorm {

namespace {

// A code written as its bits ("0000 0101 11"); spaces only group the digits.
constexpr VlcCode Bits(const char* text) {
    VlcCode code;
    for (const char* p = text; *p; ++p) {
        if (*p == ' ') continue;
        code.code = static_cast<std::uint16_t>((code.code << 1) | (*p == '1' ? 1 : 0));
        ++code.length;
    }
    return code;
}

struct RunLevelCode {
    int run;
    int level;
    const char* bits;  // without the sign bit
};

// DCT coefficient table zero (every pair with a code, first-coefficient form aside).
constexpr RunLevelCode kTableZero[] = {
    {0, 1, "11"},  {1, 1, "011"},  {0, 2, "0100"},  {2, 1, "0101"},  {0, 3, "0010 1"},
    {3, 1, "0011 1"}, {4, 1, "0011 0"}, {1, 2, "0001 10"}, {5, 1, "0001 11"}, {6, 1, "0001 01"},
    {7, 1, "0001 00"}, {0, 4, "0000 110"}, {2, 2, "0000 100"}, {8, 1, "0000 111"},
    {9, 1, "0000 101"}, {0, 5, "0010 0110"}, {0, 6, "0010 0001"}, {1, 3, "0010 0101"},
    {3, 2, "0010 0100"}, {10, 1, "0010 0111"}, {11, 1, "0010 0011"}, {12, 1, "0010 0010"},
    {13, 1, "0010 0000"}, {0, 7, "0000 0010 10"}, {1, 4, "0000 0011 00"}, {2, 3, "0000 0010 11"},
    {4, 2, "0000 0011 11"}, {5, 2, "0000 0010 01"}, {14, 1, "0000 0011 10"},
    {15, 1, "0000 0011 01"}, {16, 1, "0000 0010 00"}, {0, 8, "0000 0001 1101"},
    {0, 9, "0000 0001 1000"}, {0, 10, "0000 0001 0011"}, {0, 11, "0000 0001 0000"},
    {1, 5, "0000 0001 1011"}, {2, 4, "0000 0001 0100"}, {3, 3, "0000 0001 1100"},
    {4, 3, "0000 0001 0010"}, {6, 2, "0000 0001 1110"}, {7, 2, "0000 0001 0101"},
    {8, 2, "0000 0001 0001"}, {17, 1, "0000 0001 1111"}, {18, 1, "0000 0001 1010"},
    {19, 1, "0000 0001 1001"}, {20, 1, "0000 0001 0111"}, {21, 1, "0000 0001 0110"},
    {0, 12, "0000 0000 1101 0"}, {0, 13, "0000 0000 1100 1"}, {0, 14, "0000 0000 1100 0"},
    {0, 15, "0000 0000 1011 1"}, {1, 6, "0000 0000 1011 0"}, {1, 7, "0000 0000 1010 1"},
    {2, 5, "0000 0000 1010 0"}, {3, 4, "0000 0000 1001 1"}, {5, 3, "0000 0000 1001 0"},
    {9, 2, "0000 0000 1000 1"}, {10, 2, "0000 0000 1000 0"}, {22, 1, "0000 0000 1111 1"},
    {23, 1, "0000 0000 1111 0"}, {24, 1, "0000 0000 1110 1"}, {25, 1, "0000 0000 1110 0"},
    {26, 1, "0000 0000 1101 1"}, {0, 16, "0000 0000 0111 11"}, {0, 17, "0000 0000 0111 10"},
    {0, 18, "0000 0000 0111 01"}, {0, 19, "0000 0000 0111 00"}, {0, 20, "0000 0000 0110 11"},
    {0, 21, "0000 0000 0110 10"}, {0, 22, "0000 0000 0110 01"}, {0, 23, "0000 0000 0110 00"},
    {0, 24, "0000 0000 0101 11"}, {0, 25, "0000 0000 0101 10"}, {0, 26, "0000 0000 0101 01"},
    {0, 27, "0000 0000 0101 00"}, {0, 28, "0000 0000 0100 11"}, {0, 29, "0000 0000 0100 10"},
    {0, 30, "0000 0000 0100 01"}, {0, 31, "0000 0000 0100 00"}, {0, 32, "0000 0000 0011 000"},
    {0, 33, "0000 0000 0010 111"}, {0, 34, "0000 0000 0010 110"}, {0, 35, "0000 0000 0010 101"},
    {0, 36, "0000 0000 0010 100"}, {0, 37, "0000 0000 0010 011"}, {0, 38, "0000 0000 0010 010"},
    {0, 39, "0000 0000 0010 001"}, {0, 40, "0000 0000 0010 000"}, {1, 8, "0000 0000 0011 111"},
    {1, 9, "0000 0000 0011 110"}, {1, 10, "0000 0000 0011 101"}, {1, 11, "0000 0000 0011 100"},
    {1, 12, "0000 0000 0011 011"}, {1, 13, "0000 0000 0011 010"}, {1, 14, "0000 0000 0011 001"},
    {1, 15, "0000 0000 0001 0011"}, {1, 16, "0000 0000 0001 0010"}, {1, 17, "0000 0000 0001 0001"},
    {1, 18, "0000 0000 0001 0000"}, {6, 3, "0000 0000 0001 0100"}, {11, 2, "0000 0000 0001 1010"},
    {12, 2, "0000 0000 0001 1001"}, {13, 2, "0000 0000 0001 1000"}, {14, 2, "0000 0000 0001 0111"},
    {15, 2, "0000 0000 0001 0110"}, {16, 2, "0000 0000 0001 0101"}, {27, 1, "0000 0000 0001 1111"},
    {28, 1, "0000 0000 0001 1110"}, {29, 1, "0000 0000 0001 1101"}, {30, 1, "0000 0000 0001 1100"},
    {31, 1, "0000 0000 0001 1011"}};

// Table one differs from table zero in its shorter codes; every pair listed here replaces the
// table zero code, and the pairs of table zero not listed keep theirs.
constexpr RunLevelCode kTableOneChanges[] = {
    {0, 1, "10"}, {1, 1, "010"}, {0, 2, "110"}, {2, 1, "0010 1"}, {0, 3, "0111"},
    {3, 1, "0011 1"}, {4, 1, "0001 10"}, {1, 2, "0011 0"}, {5, 1, "0001 11"}, {6, 1, "0000 110"},
    {7, 1, "0000 100"}, {0, 4, "1110 0"}, {2, 2, "0000 111"}, {8, 1, "0000 101"},
    {9, 1, "1111 000"}, {0, 5, "1110 1"}, {0, 6, "0001 01"}, {1, 3, "1111 001"},
    {3, 2, "0010 0110"}, {10, 1, "1111 010"}, {11, 1, "0010 0001"}, {12, 1, "0010 0101"},
    {13, 1, "0010 0100"}, {0, 7, "0001 00"}, {1, 4, "0010 0111"}, {2, 3, "1111 1100"},
    {4, 2, "1111 1101"}, {5, 2, "0000 0010 0"}, {14, 1, "0000 0010 1"}, {15, 1, "0000 0011 1"},
    {16, 1, "0000 0011 01"}, {0, 8, "1111 011"}, {0, 9, "1111 100"}, {0, 10, "0010 0011"},
    {0, 11, "0010 0010"}, {1, 5, "0010 0000"}, {2, 4, "0000 0011 00"}, {0, 12, "1111 1010"},
    {0, 13, "1111 1011"}, {0, 14, "1111 1110"}, {0, 15, "1111 1111"}};

constexpr int kMaxTableRun = 31;
constexpr int kMaxTableLevel = 40;
using RunLevelTable = std::array<std::array<VlcCode, kMaxTableLevel + 1>, kMaxTableRun + 1>;

constexpr RunLevelTable BuildRunLevelTable(bool tableOne) {
    RunLevelTable table{};
    for (const RunLevelCode& entry : kTableZero) table[entry.run][entry.level] = Bits(entry.bits);
    if (tableOne)
        for (const RunLevelCode& entry : kTableOneChanges) table[entry.run][entry.level] = Bits(entry.bits);
    return table;
}

constexpr RunLevelTable kRunLevelTableZero = BuildRunLevelTable(false);
constexpr RunLevelTable kRunLevelTableOne = BuildRunLevelTable(true);

}  // namespace

const std::array<VlcCode, 34> kMacroblockAddressIncrementCodes = {
    VlcCode{}, Bits("1"), Bits("011"), Bits("010"), Bits("0011"), Bits("0010"), Bits("0001 1"),
    Bits("0001 0"), Bits("0000 111"), Bits("0000 110"), Bits("0000 1011"), Bits("0000 1010"),
    Bits("0000 1001"), Bits("0000 1000"), Bits("0000 0111"), Bits("0000 0110"),
    Bits("0000 0101 11"), Bits("0000 0101 10"), Bits("0000 0101 01"), Bits("0000 0101 00"),
    Bits("0000 0100 11"), Bits("0000 0100 10"), Bits("0000 0100 011"), Bits("0000 0100 010"),
    Bits("0000 0100 001"), Bits("0000 0100 000"), Bits("0000 0011 111"), Bits("0000 0011 110"),
    Bits("0000 0011 101"), Bits("0000 0011 100"), Bits("0000 0011 011"), Bits("0000 0011 010"),
    Bits("0000 0011 001"), Bits("0000 0011 000")};

VlcCode MacroblockTypeCode(int picture_coding_type, int mb_type) {
    constexpr int kIntra = 1, kPattern = 2, kBackward = 4, kForward = 8, kQuant = 16;
    switch (picture_coding_type) {
        case 1:
            switch (mb_type) {
                case kIntra: return Bits("1");
                case kIntra | kQuant: return Bits("01");
            }
            break;
        case 2:
            switch (mb_type) {
                case kForward | kPattern: return Bits("1");
                case kPattern: return Bits("01");
                case kForward: return Bits("001");
                case kIntra: return Bits("0001 1");
                case kForward | kPattern | kQuant: return Bits("0001 0");
                case kPattern | kQuant: return Bits("0000 1");
                case kIntra | kQuant: return Bits("0000 01");
            }
            break;
        case 3:
            switch (mb_type) {
                case kForward | kBackward: return Bits("10");
                case kForward | kBackward | kPattern: return Bits("11");
                case kBackward: return Bits("010");
                case kBackward | kPattern: return Bits("011");
                case kForward: return Bits("0010");
                case kForward | kPattern: return Bits("0011");
                case kIntra: return Bits("0001 1");
                case kForward | kBackward | kPattern | kQuant: return Bits("0001 0");
                case kForward | kPattern | kQuant: return Bits("0000 11");
                case kBackward | kPattern | kQuant: return Bits("0000 10");
                case kIntra | kQuant: return Bits("0000 01");
            }
            break;
    }
    return VlcCode{};
}

const std::array<VlcCode, 64> kCodedBlockPatternCodes = [] {
    struct Entry {
        int cbp;
        const char* bits;
    };
    constexpr Entry kEntries[] = {
        {60, "111"}, {4, "1101"}, {8, "1100"}, {16, "1011"}, {32, "1010"}, {12, "1001 1"},
        {48, "1001 0"}, {20, "1000 1"}, {40, "1000 0"}, {28, "0111 1"}, {44, "0111 0"},
        {52, "0110 1"}, {56, "0110 0"}, {1, "0101 1"}, {61, "0101 0"}, {2, "0100 1"},
        {62, "0100 0"}, {24, "0011 11"}, {36, "0011 10"}, {3, "0011 01"}, {63, "0011 00"},
        {5, "0010 111"}, {9, "0010 110"}, {17, "0010 101"}, {33, "0010 100"}, {6, "0010 011"},
        {10, "0010 010"}, {18, "0010 001"}, {34, "0010 000"}, {7, "0001 1111"},
        {11, "0001 1110"}, {19, "0001 1101"}, {35, "0001 1100"}, {13, "0001 1011"},
        {49, "0001 1010"}, {21, "0001 1001"}, {41, "0001 1000"}, {14, "0001 0111"},
        {50, "0001 0110"}, {22, "0001 0101"}, {42, "0001 0100"}, {15, "0001 0011"},
        {51, "0001 0010"}, {23, "0001 0001"}, {43, "0001 0000"}, {25, "0000 1111"},
        {37, "0000 1110"}, {26, "0000 1101"}, {38, "0000 1100"}, {29, "0000 1011"},
        {45, "0000 1010"}, {53, "0000 1001"}, {57, "0000 1000"}, {30, "0000 0111"},
        {46, "0000 0110"}, {54, "0000 0101"}, {58, "0000 0100"}, {31, "0000 0011 1"},
        {47, "0000 0011 0"}, {55, "0000 0010 1"}, {59, "0000 0010 0"}, {27, "0000 0001 1"},
        {39, "0000 0001 0"}, {0, "0000 0000 1"}};
    std::array<VlcCode, 64> table{};
    for (const Entry& entry : kEntries) table[entry.cbp] = Bits(entry.bits);
    return table;
}();

const std::array<VlcCode, 17> kMotionCodes = {
    Bits("1"), Bits("01"), Bits("001"), Bits("0001"), Bits("0000 11"), Bits("0000 101"),
    Bits("0000 100"), Bits("0000 011"), Bits("0000 0101 1"), Bits("0000 0101 0"),
    Bits("0000 0100 1"), Bits("0000 0100 01"), Bits("0000 0100 00"), Bits("0000 0011 11"),
    Bits("0000 0011 10"), Bits("0000 0011 01"), Bits("0000 0011 00")};

const std::array<VlcCode, 3> kDmvectorCodes = {Bits("11"), Bits("0"), Bits("10")};

const std::array<VlcCode, 12> kDctDcSizeLuminanceCodes = {
    Bits("100"), Bits("00"), Bits("01"), Bits("101"), Bits("110"), Bits("1110"), Bits("1111 0"),
    Bits("1111 10"), Bits("1111 110"), Bits("1111 1110"), Bits("1111 1111 0"), Bits("1111 1111 1")};

const std::array<VlcCode, 12> kDctDcSizeChrominanceCodes = {
    Bits("00"), Bits("01"), Bits("10"), Bits("110"), Bits("1110"), Bits("1111 0"),
    Bits("1111 10"), Bits("1111 110"), Bits("1111 1110"), Bits("1111 1111 0"),
    Bits("1111 1111 10"), Bits("1111 1111 11")};

VlcCode DctCoefficientCode(int run, int absoluteLevel, bool tableOne) {
    if (run < 0 || run > kMaxTableRun || absoluteLevel < 1 || absoluteLevel > kMaxTableLevel)
        return VlcCode{};
    return (tableOne ? kRunLevelTableOne : kRunLevelTableZero)[run][absoluteLevel];
}

}  // namespace vantorm
