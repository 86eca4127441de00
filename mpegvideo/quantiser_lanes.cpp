#include "mpegvideo/quantiser_lanes.h"

namespace vantorm {

DivisorMagic MagicForDivisor(int divisor) {
    int shift = 0;
    while ((1 << shift) < divisor) ++shift;
    const std::int64_t power = std::int64_t{1} << (15 + shift);
    return {static_cast<std::uint16_t>((power + divisor - 1) / divisor), shift};
}

QuantiserLaneTable::QuantiserLaneTable(const QuantiserMatrix& matrix, bool intra) : matrix_(matrix) {
    for (int mquant = 1; mquant <= kLargestScale; ++mquant) {
        QuantiserLanes& lanes = scales_[static_cast<std::size_t>(mquant)];
        lanes.matrix = &matrix_;
        lanes.mquant = mquant;
        lanes.lanesHold = true;
        const int rounding = (3 * mquant + 2) >> 2;
        for (std::size_t i = 0; i < 64; ++i) {
            const int w = matrix_.values[i];
            const int reduced = w * mquant;  // D' = D / 2
            lanes.weightScale[i] = static_cast<std::uint16_t>(reduced);
            if (intra && i == 0) {
                // The DC takes its own rule: the lane gives 0 and is never out of range.
                lanes.largest[i] = 0xFFFF;
                lanes.shiftFactor[i] = 1 << 15;
                continue;
            }
            const int bias = w / 2 + (intra ? rounding * w : 0);
            const DivisorMagic magic = MagicForDivisor(reduced);
            lanes.lanesHold &= magic.shift >= 1;
            lanes.multiplier[i] = magic.multiplier;
            lanes.shiftFactor[i] = static_cast<std::uint16_t>(magic.shift >= 1 ? 1 << (16 - magic.shift) : 0);
            lanes.evenBias[i] = static_cast<std::uint16_t>(bias & ~1);
            lanes.largest[i] = static_cast<std::uint16_t>((0xFFFF - bias) / 32);  // bias < 21 548
        }
    }
}

bool QuantiseIntraByMatrix(const std::int16_t* coefficients, std::int16_t* levels, const QuantiserLanes& lanes,
                           int intra_dc_precision, VideoSyntax syntax) {
    return QuantiseIntraBlock(coefficients, levels, *lanes.matrix, lanes.mquant, intra_dc_precision, syntax);
}

namespace {

bool OnlyFirstLevel(const std::int16_t* levels) {
    int any = 0;
    for (int i = 1; i < 64; ++i) any |= levels[i];
    return any == 0;
}

}  // namespace

bool DequantiseIntraByMatrix(const std::int16_t* levels, std::int16_t* coefficients, const QuantiserLanes& lanes,
                             int intra_dc_precision, VideoSyntax syntax) {
    const bool onlyFirst = OnlyFirstLevel(levels);  // before the coefficients, which may be the levels
    DequantiseIntraBlock(levels, coefficients, *lanes.matrix, lanes.mquant, intra_dc_precision, syntax);
    return onlyFirst;
}

bool DequantiseNonIntraByMatrix(const std::int16_t* levels, std::int16_t* coefficients, const QuantiserLanes& lanes,
                                VideoSyntax syntax) {
    const bool onlyFirst = OnlyFirstLevel(levels);
    DequantiseNonIntraBlock(levels, coefficients, *lanes.matrix, lanes.mquant, syntax);
    return onlyFirst;
}

}  // namespace vantorm
