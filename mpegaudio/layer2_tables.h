#pragma once

#include <array>
#include <cstdint>

namespace vantorm {

// The fixed tables of MPEG-1 audio Layer II (ISO/IEC 11172-3).

inline constexpr int kSubbands = 32;
inline constexpr int kSamplesPerFrame = 1152;
inline constexpr int kMaxChannels = 2;

// Layer II bit rates in kbit/s by bitrate index 0..14 (0 = free format).
inline constexpr std::array<int, 15> kLayer2Bitrates = {0,   32,  48,  56,  64,  80,  96, 112,
                                                        128, 160, 192, 224, 256, 320, 384};

// Sampling frequency index of the header for a rate in Hz, or -1 for a rate Layer II lacks.
int SamplingFrequencyIndex(int sampleRate);
// The frequency in kHz of a sampling frequency index (44.1, 48.0, 32.0).
double SamplingFrequencyKhz(int samplingFrequencyIndex);

// Scale factors 2^(1 - i/3) for i = 0..62 as the standard prints them (14 decimals); entry 63
// is a tiny stand-in that no peak selects.
const std::array<double, 64>& ScaleFactorTable();

// The 512 coefficients of the analysis window, nine decimals.
extern const std::array<double, 512> kAnalysisWindow;

// A class of quantisation: steps, whether three samples share one codeword, the bits of one code
// (of one codeword when grouped), the coefficients A and B, half = 2^(bits of a sample code - 1).
struct QuantiserClass {
    int steps;
    bool grouped;
    int codeBits;
    double a;
    double b;
    std::uint32_t half;
};
inline constexpr int kQuantiserClasses = 17;
extern const std::array<QuantiserClass, kQuantiserClasses> kQuantiserClassTable;
// Signal-to-noise ratio in dB by class + 1; entry 0 is "no allocation".
extern const std::array<double, kQuantiserClasses + 1> kQuantiserSnr;

// One bit-allocation table: per subband the width of its allocation field (0 = not coded) and,
// per allocation value 1 .. 2^nbal - 1, the quantiser class.
struct AllocationTable {
    int subbandLimit;
    std::array<int, kSubbands> nbal;
    std::array<std::array<std::int8_t, 16>, kSubbands> quantiserClass;  // [sb][allocation]; [sb][0] unused
    std::array<std::array<std::int16_t, 16>, kSubbands> sampleBits;     // SampleBits by [sb][allocation]

    const QuantiserClass& ClassOf(int sb, int allocation) const {
        return kQuantiserClassTable[static_cast<std::size_t>(quantiserClass[sb][allocation])];
    }
    // Bits of the samples of one frame for one subband and channel:
    // 12 codewords when grouped, 36 codes otherwise.
    int SampleBits(int sb, int allocation) const;
};

// Tables 0..3 are the standard's B.2a, B.2b, B.2c and B.2d.
const AllocationTable& Layer2AllocationTable(int number);

}  // namespace vantorm
