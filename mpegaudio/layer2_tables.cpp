#include "mpegaudio/layer2_tables.h"

#include <initializer_list>
#include <utility>

namespace vantorm {

int SamplingFrequencyIndex(int sampleRate) {
    switch (sampleRate) {
        case 44100: return 0;
        case 48000: return 1;
        case 32000: return 2;
        default: return -1;
    }
}

double SamplingFrequencyKhz(int samplingFrequencyIndex) {
    static constexpr double kKhz[3] = {44.1, 48.0, 32.0};
    return kKhz[samplingFrequencyIndex];
}

const std::array<double, 64>& ScaleFactorTable() {
    static const std::array<double, 64> table = {
    2.00000000000000, 1.58740105196820, 1.25992104989487,
    1.00000000000000, 0.79370052598410, 0.62996052494744,
    0.50000000000000, 0.39685026299205, 0.31498026247372,
    0.25000000000000, 0.19842513149602, 0.15749013123686,
    0.12500000000000, 0.09921256574801, 0.07874506561843,
    0.06250000000000, 0.04960628287401, 0.03937253280921,
    0.03125000000000, 0.02480314143700, 0.01968626640461,
    0.01562500000000, 0.01240157071850, 0.00984313320230,
    0.00781250000000, 0.00620078535925, 0.00492156660115,
    0.00390625000000, 0.00310039267963, 0.00246078330058,
    0.00195312500000, 0.00155019633981, 0.00123039165029,
    0.00097656250000, 0.00077509816991, 0.00061519582514,
    0.00048828125000, 0.00038754908495, 0.00030759791257,
    0.00024414062500, 0.00019377454248, 0.00015379895629,
    0.00012207031250, 0.00009688727124, 0.00007689947814,
    0.00006103515625, 0.00004844363562, 0.00003844973907,
    0.00003051757813, 0.00002422181781, 0.00001922486954,
    0.00001525878906, 0.00001211090890, 0.00000961243477,
    0.00000762939453, 0.00000605545445, 0.00000480621738,
    0.00000381469727, 0.00000302772723, 0.00000240310869,
    0.00000190734863, 0.00000151386361, 0.00000120155435,
        1e-20,
    };
    return table;
}

const std::array<QuantiserClass, kQuantiserClasses> kQuantiserClassTable = {{
    {3, true, 5, 0.75, -0.25, 2},
    {5, true, 7, 0.625, -0.375, 4},
    {7, false, 3, 0.875, -0.125, 4},
    {9, true, 10, 0.5625, -0.4375, 8},
    {15, false, 4, 0.9375, -0.0625, 8},
    {31, false, 5, 0.96875, -0.03125, 16},
    {63, false, 6, 0.984375, -0.015625, 32},
    {127, false, 7, 0.9921875, -0.0078125, 64},
    {255, false, 8, 0.99609375, -0.00390625, 128},
    {511, false, 9, 0.998046875, -0.001953125, 256},
    {1023, false, 10, 0.999023438, -0.000976563, 512},
    {2047, false, 11, 0.999511719, -0.000488281, 1024},
    {4095, false, 12, 0.999755859, -0.000244141, 2048},
    {8191, false, 13, 0.99987793, -0.00012207, 4096},
    {16383, false, 14, 0.999938965, -0.000061035, 8192},
    {32767, false, 15, 0.999969482, -0.000030518, 16384},
    {65535, false, 16, 0.999984741, -0.000015259, 32768},
}};

const std::array<double, kQuantiserClasses + 1> kQuantiserSnr = {
    0.00,  7.00,  11.00, 16.00, 20.84, 25.28, 31.59, 37.75, 43.84,
    49.89, 55.93, 61.96, 67.98, 74.01, 80.03, 86.05, 92.01, 98.01,
};

int AllocationTable::SampleBits(int sb, int allocation) const {
    const QuantiserClass& quantiser = ClassOf(sb, allocation);
    return quantiser.grouped ? 12 * quantiser.codeBits : 36 * quantiser.codeBits;
}

namespace {

struct SubbandRow {
    int nbal;
    std::initializer_list<int> classes;  // classes of allocation values 1, 2, ...
};

// Rows of the standard's allocation tables, by the classes each allocation value selects.
const SubbandRow kLowRowsAb = {4, {0, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
const SubbandRow kMidRowsAb = {4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16}};
const SubbandRow kHighRowsAb = {3, {0, 1, 2, 3, 4, 5, 16}};
const SubbandRow kTopRowsAb = {2, {0, 1, 16}};
const SubbandRow kLowRowsCd = {4, {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}};
const SubbandRow kHighRowsCd = {3, {0, 1, 3, 4, 5, 6, 7}};

AllocationTable MakeTable(int subbandLimit, std::initializer_list<std::pair<int, const SubbandRow*>> runs) {
    AllocationTable table{};
    table.subbandLimit = subbandLimit;
    int sb = 0;
    for (const auto& [count, row] : runs) {
        for (int i = 0; i < count; ++i, ++sb) {
            table.nbal[sb] = row->nbal;
            int allocation = 1;
            for (int q : row->classes) {
                table.quantiserClass[sb][allocation] = static_cast<std::int8_t>(q);
                table.sampleBits[sb][allocation] = static_cast<std::int16_t>(table.SampleBits(sb, allocation));
                ++allocation;
            }
        }
    }
    return table;
}

}  // namespace

const AllocationTable& Layer2AllocationTable(int number) {
    static const std::array<AllocationTable, 4> tables = {
        MakeTable(27, {{3, &kLowRowsAb}, {8, &kMidRowsAb}, {12, &kHighRowsAb}, {4, &kTopRowsAb}}),
        MakeTable(30, {{3, &kLowRowsAb}, {8, &kMidRowsAb}, {12, &kHighRowsAb}, {7, &kTopRowsAb}}),
        MakeTable(8, {{2, &kLowRowsCd}, {6, &kHighRowsCd}}),
        MakeTable(12, {{2, &kLowRowsCd}, {10, &kHighRowsCd}}),
    };
    return tables[static_cast<std::size_t>(number)];
}

}  // namespace vantorm
