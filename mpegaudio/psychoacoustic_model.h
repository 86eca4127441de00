#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "mpegaudio/absolute_threshold.h"
#include "mpegaudio/fft.h"
#include "mpegaudio/lanes.h"
#include "mpegaudio/layer2_tables.h"
#include "mpegaudio/partition_spreading.h"

namespace vantorm {

// Psychoacoustic model 2 for Layer II: per frame and channel, two passes of 576 new samples
// through a Hann-windowed 1024-point spectrum, a tonality estimate from the prediction of
// magnitude and phase, spreading over critical-band partitions and the threshold in quiet, giving
// a signal-to-mask ratio in dB for each subband.
class PsychoacousticModel {
public:
    static constexpr int kLines = RealFft1024::kLines;
    static constexpr int kPartitionSlots = 63;
    static constexpr int kHistory = 1056;

    // The next Run initialises the model for its rate and starts the stream from silence.
    void Reset() { initialised_ = false; }

    // One frame of one channel: its 1152 samples. Returns the 32 ratios.
    std::array<double, kSubbands> Run(const std::int16_t* pcm, int ch, int sampleRate);

    // What the last pass computed, for inspection.
    struct PassDetail {
        std::array<double, kLines> energy;
        std::array<double, kLines> unpredictability;
        std::array<double, kPartitionSlots> tonality;      // tb of each partition
        std::array<double, kPartitionSlots> requiredSnr;   // dB
    };
    const PassDetail& LastPass() const { return detail_; }
    int PartitionCount() const { return partitionCount_; }
    double PartitionBark(int p) const { return cbval_[p]; }
    double ToneMaskingNoise(int p) const { return tmn_[p]; }
    int PartitionOfLine(int line) const { return partition_[line]; }

private:
    void Initialise(int sampleRate);
    std::array<double, kSubbands> Pass(int ch);

    bool initialised_ = false;
    int sampleRate_ = 0;
    const AbsoluteThresholdTable* absoluteThreshold_ = nullptr;
    RealFft1024 fft_;
    std::array<double, 1024> window_{};
    std::array<int, kLines> partition_{};
    int partitionCount_ = 0;
    std::array<double, kPartitionSlots> cbval_{};
    std::array<int, kPartitionSlots> numlines_{};
    std::array<double, kPartitionSlots> tmn_{};
    std::array<double, kPartitionSlots> rnorm_{};
    PartitionSpreading spreading_;
    // Four partitions' lines side by side: per row, each lane's line and whether its partition
    // still has one (a lane without one reads line 0 and adds nothing). Rows of group g run
    // from groupRowStart_[g] to groupRowStart_[g + 1].
    struct GroupRow {
        int line[4];
        LaneBits present;
    };
    std::vector<GroupRow> groupRows_;
    std::array<int, PartitionSpreading::kSlots / 4 + 1> groupRowStart_{};

    // What a partition's tonality index cb makes of it: tb, the required SNR in dB, and the
    // threshold's factor on the spread energy.
    struct Masking {
        double tonality = 0;
        double requiredSnr = 0;
        double factor = 0;
    };
    Masking PartitionMasking(int p, double cb) const;
    // The index is clamped to [0.05, 0.5], and most partitions sit at one end or the other: the
    // masking of both ends, computed once.
    std::array<Masking, kPartitionSlots> tonalEndMasking_{};
    std::array<Masking, kPartitionSlots> noisyEndMasking_{};

    struct ChannelState {
        std::array<std::int16_t, kHistory> history{};
        // Magnitude and unit phasor (cos, sin of the phase) of every line for the previous two
        // passes; index newest holds the last pass, the other the one before.
        std::array<std::array<double, kLines>, 2> magnitude{};
        std::array<std::array<double, kLines>, 2> phaseCos{};
        std::array<std::array<double, kLines>, 2> phaseSin{};
        int newest = 0;
        const std::int16_t* input = nullptr;
    };
    std::array<ChannelState, kMaxChannels> channels_{};
    PassDetail detail_{};
};

}  // namespace vantorm
