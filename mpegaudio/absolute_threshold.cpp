#include "mpegaudio/absolute_threshold.h"

#include <algorithm>
#include <cmath>

namespace vantorm {

namespace {

// The threshold in quiet in dB at f kHz (the Terhardt approximation).
double ThresholdInQuiet(double khz) {
    return 3.64 * std::pow(khz, -0.8) - 6.5 * std::exp(-0.6 * (khz - 3.3) * (khz - 3.3)) + 1e-3 * std::pow(khz, 4);
}

// Line j takes the threshold at the next line of the coarser frequency grid of the threshold
// tables (every line to 48, every 2nd to 96, every 4th to 192, every 8th above), counted from 1.
int GridLine(int line) {
    const int m = line + 1;
    if (m <= 48) return m;
    if (m <= 96) return (m + 1) / 2 * 2;
    if (m <= 192) return (m + 3) / 4 * 4;
    return (m + 7) / 8 * 8;
}

constexpr double kTopDb = 96.0;
constexpr double kOffsetDb = 41.837375;
// The energy the tables hold for 96 dB.
constexpr double kTopEnergy = 60776765194240.0;

AbsoluteThresholdTable MakeTable(int sampleRate) {
    AbsoluteThresholdTable table{};
    for (int j = 0; j < 513; ++j) {
        const double db = AbsoluteThresholdDb(sampleRate, j);
        table[j] = db == kTopDb ? kTopEnergy : std::pow(10.0, (db + kOffsetDb) / 10.0);
    }
    return table;
}

}  // namespace

double AbsoluteThresholdDb(int sampleRate, int line) {
    // Above its last line each table holds 96 dB; below it the threshold is held under a
    // ceiling, and the 48 kHz table is flat at its ceiling for its top lines.
    struct Shape {
        int topLine;
        double ceilingDb;
        int flatFrom;
    };
    const Shape shape = sampleRate == 32000   ? Shape{480, kTopDb, 513}
                        : sampleRate == 48000 ? Shape{428, 68.00, 332}
                                              : Shape{464, 69.13, 513};
    if (line >= shape.topLine) return kTopDb;
    if (line >= shape.flatFrom) return shape.ceilingDb;
    return std::min(ThresholdInQuiet(GridLine(line) * (sampleRate / 1000.0) / 1024.0), shape.ceilingDb);
}

const AbsoluteThresholdTable& AbsoluteThreshold(int sampleRate) {
    static const AbsoluteThresholdTable table32 = MakeTable(32000);
    static const AbsoluteThresholdTable table44 = MakeTable(44100);
    static const AbsoluteThresholdTable table48 = MakeTable(48000);
    if (sampleRate == 32000) return table32;
    if (sampleRate == 48000) return table48;
    return table44;
}

}  // namespace vantorm
