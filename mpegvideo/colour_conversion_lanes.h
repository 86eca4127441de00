#pragma once

// The colour conversion's SIMD loop written once over a register width. Included by the SSE2,
// SSE4.1, AVX2 and AVX-512 translation units, each with its own Ops (internal linkage, so that the
// compilations never mix). Ops supplies the register type Vector and:
//   kPixels               pixels of one load (four bytes each)
//   Load(p)               kPixels pixels from p
//   Splat(v)              v in every 32-bit lane
//   And(a, b), Add32(a, b)
//   ShiftWordsRight8(v)   each 16-bit lane shifted right by 8
//   MultiplyAdd(a, b)     the 16-bit lanes multiplied and added in pairs into 32-bit lanes
//   MultiplyLow(a, b)     the low 32 bits of each 32-bit lane's product
//   ShiftRight23(v)       arithmetic shift of each 32-bit lane
//   StoreSamples(out, s)  the 4 * kPixels samples of four registers s[0..3] (each 0..255, one
//                         per 32-bit lane, pixel order within each 128-bit half) as bytes in
//                         pixel order

#include <cstdint>

#include "mpegvideo/colour_conversion.h"

namespace vantorm {
namespace {

// One row as ConvertRowToYCbCr converts it, 4 * kPixels pixels per step; rows shorter than a
// step, and coefficients the lanes cannot hold, go through the plain routine.
template <typename Ops>
void ConvertRowWith(const std::uint8_t* bgra, int pixels, const ColourCoefficients& matrix, std::uint8_t* y,
                    std::uint8_t* cb, std::uint8_t* cr) {
    using V = typename Ops::Vector;
    constexpr int kStep = 4 * Ops::kPixels;
    if (pixels < kStep || !FitsColourLanes(matrix)) {
        ConvertRowToYCbCr(bgra, pixels, matrix, y, cb, cr);
        return;
    }
    // Each pixel's word pairs (blue, red) and (green, unused) meet the weight pairs (k_b, k_r)
    // and (k_g, 0), so that two multiply-adds give the weighted sum in the pixel's own lane.
    struct Plane {
        V blueRed, green, scale, bias;
        std::uint8_t* out;
    };
    const auto plane = [](const int* k, int scale, int bias, std::uint8_t* out) {
        return Plane{Ops::Splat(static_cast<int>((static_cast<unsigned>(k[0]) << 16) |
                                                 (static_cast<unsigned>(k[2]) & 0xFFFFu))),
                     Ops::Splat(k[1] & 0xFFFF), Ops::Splat(scale), Ops::Splat(bias), out};
    };
    const Plane planes[3] = {plane(matrix.y, kLumaScale, kLumaBias, y), plane(matrix.cb, kChromaScale, kChromaBias, cb),
                             plane(matrix.cr, kChromaScale, kChromaBias, cr)};
    const V lowBytes = Ops::Splat(0x00FF00FF);
    const auto step = [&](int first) {
        V blueRed[4], greenUnused[4];
        for (int q = 0; q < 4; ++q) {
            const V p = Ops::Load(bgra + 4 * (first + q * Ops::kPixels));
            blueRed[q] = Ops::And(p, lowBytes);
            greenUnused[q] = Ops::ShiftWordsRight8(p);
        }
        for (const Plane& c : planes) {
            V samples[4];
            for (int q = 0; q < 4; ++q) {
                const V sum = Ops::Add32(Ops::MultiplyAdd(blueRed[q], c.blueRed), Ops::MultiplyAdd(greenUnused[q], c.green));
                samples[q] = Ops::ShiftRight23(Ops::Add32(Ops::MultiplyLow(sum, c.scale), c.bias));
            }
            Ops::StoreSamples(c.out + first, samples);
        }
    };
    int done = 0;
    for (; done + kStep <= pixels; done += kStep) step(done);
    // The last pixels in one more step that ends at the row's end: the pixels it shares with the
    // step before come out the same again.
    if (done < pixels) step(pixels - kStep);
}

}  // namespace
}  // namespace vantorm
