#include "mpegaudio/psychoacoustic_model.h"

#include <algorithm>
#include <cmath>

#include "mpegaudio/lanes.h"
#include "mpegaudio/unpredictability.h"

namespace vantorm {

namespace {

// Critical-band edges in Hz.
constexpr double kBandEdges[27] = {0,    100,  200,  300,  400,  510,  630,  770,  920,
                                   1080, 1270, 1480, 1720, 2000, 2320, 2700, 3150, 3700,
                                   4400, 5300, 6400, 7700, 9500, 12000, 15500, 25000, 30000};

// Minimum required masking per bark in dB.
constexpr double kMinimumMasking[27] = {20,  20,  20,  20,  20,  17,  15,  10,  7,
                                        4.4, 4.5, 4.5, 4.5, 4.5, 4.5, 4.5, 4.5, 4.5,
                                        4.5, 4.5, 4.5, 4.5, 4.5, 4.5, 3.5, 3.5, 3.5};

constexpr double kNoiseMaskingTone = 5.5;
constexpr double kDbToNeper = 0.2302585093;  // ln(10) / 10
constexpr double kEnergyFloor = 0.0005;
constexpr int kNewSamples = 576;
constexpr int kCarried = 480;
constexpr double kTonalEnd = 0.05;
constexpr double kNoisyEnd = 0.5;

// Bark value of a frequency, linear within each critical band.
double Bark(double f) {
    int k = 1;
    while (k < 26 && f > kBandEdges[k]) ++k;
    return (k - 1) + (f - kBandEdges[k - 1]) / (kBandEdges[k] - kBandEdges[k - 1]);
}

double Spreading(double maskeeBark, double maskerBark) {
    const double x = (maskeeBark - maskerBark) * 1.05;
    double a = 0;
    if (x >= 0.5 && x <= 2.5) a = 8 * ((x - 0.5) * (x - 0.5) - 2 * (x - 0.5));
    const double y = x + 0.474;
    const double c = 15.811389 + 7.5 * y - 17.5 * std::sqrt(1 + y * y);
    return c <= -100 ? 0.0 : std::exp((a + c) * kDbToNeper);
}

}  // namespace

PsychoacousticModel::Masking PsychoacousticModel::PartitionMasking(int p, double cb) const {
    Masking masking;
    const double tb = -0.434294482 * std::log(cb) - 0.301029996;
    double snr = tmn_[p] * tb + kNoiseMaskingTone * (1 - tb);
    snr = std::max(snr, kMinimumMasking[static_cast<int>(cbval_[p] + 0.5)]);
    masking.tonality = tb;
    masking.requiredSnr = snr;
    masking.factor = std::exp(-snr * kDbToNeper);
    return masking;
}

void PsychoacousticModel::Initialise(int sampleRate) {
    sampleRate_ = sampleRate;
    absoluteThreshold_ = &AbsoluteThreshold(sampleRate);
    constexpr double kTwoPi = 6.28318530717958;
    for (int i = 0; i < 1024; ++i) window_[i] = 0.5 * (1 - std::cos(kTwoPi * (i - 0.5) / 1024));
    for (auto& channel : channels_) {
        channel.history.fill(0);
        for (auto& m : channel.magnitude) m.fill(0.0);
        for (auto& c : channel.phaseCos) c.fill(1.0);
        for (auto& s : channel.phaseSin) s.fill(0.0);
        channel.newest = 0;
    }

    std::array<double, kLines> bark{};
    for (int i = 0; i < kLines; ++i) bark[i] = Bark(i * static_cast<double>(sampleRate) / 1024);

    cbval_.fill(0.0);
    numlines_.fill(0);
    int p = 0;
    double low = bark[0];
    cbval_[0] = bark[0];
    numlines_[0] = 1;
    partition_[0] = 0;
    for (int i = 1; i < kLines; ++i) {
        if (bark[i] - low > 0.33) {
            cbval_[p] /= numlines_[p];
            ++p;
            cbval_[p] = bark[i];
            numlines_[p] = 1;
            low = bark[i];
        } else {
            cbval_[p] += bark[i];
            ++numlines_[p];
        }
        partition_[i] = p;
    }
    cbval_[p] /= numlines_[p];
    partitionCount_ = p + 1;

    // The lines of four partitions at a time, row by row, for the sums of each pass.
    groupRows_.clear();
    groupRowStart_[0] = 0;
    for (int g = 0, first = 0; g < PartitionSpreading::kSlots / 4; ++g) {
        int lines[4];
        int starts[4];
        int longest = 0;
        for (int lane = 0; lane < 4; ++lane) {
            const int slot = 4 * g + lane;
            lines[lane] = slot < partitionCount_ ? numlines_[slot] : 0;
            starts[lane] = first;
            first += lines[lane];
            longest = std::max(longest, lines[lane]);
        }
        for (int j = 0; j < longest; ++j) {
            GroupRow row;
            for (int lane = 0; lane < 4; ++lane) {
                const bool present = j < lines[lane];
                row.line[lane] = present ? starts[lane] + j : 0;
                row.present[lane] = present ? -1 : 0;
            }
            groupRows_.push_back(row);
        }
        groupRowStart_[g + 1] = static_cast<int>(groupRows_.size());
    }

    std::array<std::array<double, kPartitionSlots>, kPartitionSlots> spreadingByMasker{};  // [masker][maskee]
    for (int j = 0; j < kPartitionSlots; ++j) {
        double sum = 0;
        for (int k = 0; k < kPartitionSlots; ++k) {
            const double spreading = Spreading(cbval_[j], cbval_[k]);
            spreadingByMasker[k][j] = spreading;
            sum += spreading;
        }
        rnorm_[j] = sum;
        tmn_[j] = std::max(15.5 + cbval_[j], 24.5);
    }
    spreading_.Initialise(spreadingByMasker, partitionCount_);
    for (int j = 0; j < kPartitionSlots; ++j) {
        tonalEndMasking_[j] = PartitionMasking(j, kTonalEnd);
        noisyEndMasking_[j] = PartitionMasking(j, kNoisyEnd);
    }
    initialised_ = true;
}

std::array<double, kSubbands> PsychoacousticModel::Run(const std::int16_t* pcm, int ch, int sampleRate) {
    if (!initialised_ || sampleRate != sampleRate_) Initialise(sampleRate);
    channels_[ch].input = pcm;
    const auto first = Pass(ch);
    const auto second = Pass(ch);
    std::array<double, kSubbands> smr{};
    for (int sb = 0; sb < kSubbands; ++sb) smr[sb] = std::max(first[sb], second[sb]);
    return smr;
}

__attribute__((target_clones("avx512f", "avx2", "default"))) std::array<double, kSubbands> PsychoacousticModel::Pass(int ch) {
    ChannelState& state = channels_[ch];
    auto& history = state.history;
    std::copy(history.begin() + kNewSamples, history.begin() + kNewSamples + kCarried, history.begin());
    std::copy(state.input, state.input + kNewSamples, history.begin() + kCarried);
    state.input += kNewSamples;

    double x[1024];
    for (int n = 0; n < 1024; ++n) x[n] = window_[n] * history[n];
    double re[kLines];
    double im[kLines];
    fft_.Transform(x, re, im);

    // Energy and phase of each line; a line below the floor is raised to it with phase 0, and
    // line 0 always has phase 0. The phase is kept as its cosine and sine.
    auto& energy = detail_.energy;
    double r[kLines];
    double cosPhase[kLines];
    double sinPhase[kLines];
    for (int k = 0; k < kLines; ++k) {
        const double e = re[k] * re[k] + im[k] * im[k];
        const bool floored = e < kEnergyFloor;
        energy[k] = floored ? kEnergyFloor : e;
        r[k] = std::sqrt(energy[k]);
        const double inverse = 1.0 / (floored ? 1.0 : r[k]);
        cosPhase[k] = floored ? 1.0 : re[k] * inverse;
        sinPhase[k] = floored ? 0.0 : im[k] * inverse;
    }
    // The outer lines are never floored; line 0, and an empty line 512, have phase 0.
    for (const int k : {0, kLines - 1}) {
        energy[k] = re[k] * re[k] + im[k] * im[k];
        r[k] = std::sqrt(energy[k]);
        const bool zeroPhase = k == 0 || energy[k] == 0;
        cosPhase[k] = zeroPhase ? 1.0 : re[k] / r[k];
        sinPhase[k] = zeroPhase ? 0.0 : im[k] / r[k];
    }

    // Unpredictability: the distance of the line from its prediction out of the last two passes,
    // magnitude 2 r1 - r2 and phase 2 phi1 - phi2 (cos and sin of which come from the phasors).
    auto& c = detail_.unpredictability;
    // The older pass's slots take this pass's values as soon as they have been read, and then
    // become the newest: the history moves on without copying.
    const int older = 1 - state.newest;
    const UnpredictabilityLines lines = {r,
                                         cosPhase,
                                         sinPhase,
                                         state.magnitude[state.newest].data(),
                                         state.phaseCos[state.newest].data(),
                                         state.phaseSin[state.newest].data(),
                                         state.magnitude[older].data(),
                                         state.phaseCos[older].data(),
                                         state.phaseSin[older].data()};
    Unpredictability(BestVectorIsa(), lines, kLines, c.data());
    state.newest = older;

    // Four partitions side by side, each lane adding up its own lines in line order; a lane whose
    // partition has run out adds +0, which leaves its sums (never negative) as they are.
    constexpr int kSlots = PartitionSpreading::kSlots;
    double groupEnergy[kSlots];
    double groupTonal[kSlots];
    for (int g = 0; g < kSlots / 4; ++g) {
        Lanes e{};
        Lanes t{};
        for (int j = groupRowStart_[g]; j < groupRowStart_[g + 1]; ++j) {
            const GroupRow& row = groupRows_[j];
            const Lanes lineEnergy = {energy[row.line[0]], energy[row.line[1]], energy[row.line[2]], energy[row.line[3]]};
            const Lanes lineC = {c[row.line[0]], c[row.line[1]], c[row.line[2]], c[row.line[3]]};
            e += row.present ? lineEnergy : Lanes{};
            t += row.present ? lineEnergy * lineC : Lanes{};
        }
        StoreLanes(groupEnergy + 4 * g, e);
        StoreLanes(groupTonal + 4 * g, t);
    }

    double spreadEnergy[kSlots];
    double spreadTonal[kSlots];
    spreading_.Spread(groupEnergy, groupTonal, spreadEnergy, spreadTonal);

    double nb[kPartitionSlots];
    for (int j = 0; j < kPartitionSlots; ++j) {
        const double ecb = spreadEnergy[j];
        const double cs = spreadTonal[j];
        const double cb = std::clamp(ecb != 0 ? cs / ecb : 0.0, kTonalEnd, kNoisyEnd);
        const Masking masking = cb == kTonalEnd   ? tonalEndMasking_[j]
                                : cb == kNoisyEnd ? noisyEndMasking_[j]
                                                  : PartitionMasking(j, cb);
        detail_.tonality[j] = masking.tonality;
        detail_.requiredSnr[j] = masking.requiredSnr;
        nb[j] = rnorm_[j] != 0 && numlines_[j] != 0 ? ecb * masking.factor / (rnorm_[j] * numlines_[j]) : 0.0;
    }

    // The threshold of every line; then the subbands four at a time, each lane adding up (or
    // taking the minimum over) the 17 lines of its own subband in line order.
    const auto& absthr = *absoluteThreshold_;
    double threshold[kLines];
    // Four lines at a time, each lane std::max(nb of its partition, threshold in quiet).
    int line = 0;
    for (; line + 4 <= kLines; line += 4) {
        const int* p = partition_.data() + line;
        const Lanes partitionLevel = {nb[p[0]], nb[p[1]], nb[p[2]], nb[p[3]]};
        const Lanes quiet = LoadLanes(absthr.data() + line);
        StoreLanes(threshold + line, partitionLevel < quiet ? quiet : partitionLevel);
    }
    for (; line < kLines; ++line) threshold[line] = std::max(nb[partition_[line]], absthr[line]);
    constexpr double kLowStart = 60802371420160.0;
    std::array<double, kSubbands> ratio{};
    for (int first = 0; first < kSubbands; first += 4) {
        Lanes e{};
        Lanes lowest = {kLowStart, kLowStart, kLowStart, kLowStart};
        Lanes sum{};
        for (int k = 16 * first; k <= 16 * first + 16; ++k) {
            const Lanes lineEnergy = {energy[k], energy[k + 16], energy[k + 32], energy[k + 48]};
            const Lanes thr = {threshold[k], threshold[k + 16], threshold[k + 32], threshold[k + 48]};
            e += lineEnergy;
            lowest = thr < lowest ? thr : lowest;  // std::min(lowest, thr)
            sum += thr;
        }
        for (int lane = 0; lane < 4; ++lane) {
            const int sb = first + lane;
            ratio[sb] = sb <= 12 ? 4.342944819 * std::log(e[lane] / (17 * lowest[lane]))
                                 : 4.342944819 * std::log(e[lane] / sum[lane]);
        }
    }
    return ratio;
}

}  // namespace vantorm
