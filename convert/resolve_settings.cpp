#include "convert/resolve_settings.h"

#include <cmath>

namespace vantorm {
namespace {

std::int32_t RaiseToMultipleOf16(std::int32_t v) { return v <= 0 ? v : (v + 15) / 16 * 16; }

struct BitRateBounds {
    std::int32_t whenZero;
    std::int32_t lower;
    std::int32_t upper;  // 0 = none
};

void ApplyBitRateBounds(std::int32_t& kbps, BitRateBounds bounds) {
    if (kbps == 0) kbps = bounds.whenZero;
    if (kbps < bounds.lower) kbps = bounds.lower;
    if (bounds.upper != 0 && kbps > bounds.upper) kbps = bounds.upper;
}

void SetRate(ConvertSettings& s, std::int32_t rate, std::int32_t scale) {
    s.rate = rate;
    s.scale = scale;
}

void TakeSourceRate(ConvertSettings& s, const SourceFormat& source) {
    s.rate = static_cast<std::int32_t>(source.timeScale);
    s.scale = static_cast<std::int32_t>(source.framePeriod);
}

bool Is(const ConvertSettings& s, std::int32_t w, std::int32_t h) { return s.width == w && s.height == h; }

std::uint32_t IntegerRate(const ConvertSettings& s) {
    return static_cast<std::uint32_t>(s.rate) / static_cast<std::uint32_t>(s.scale);
}

// VideoCD and DVD: 25 frames/s gives 352x288, anything else 352x240 at 29.97.
void ApplyVcdSize(ConvertSettings& s) {
    if (IntegerRate(s) == 25) {
        s.width = 352;
        s.height = 288;
    } else {
        s.width = 352;
        s.height = 240;
        SetRate(s, 30000, 1001);
    }
}

// MPEG-1 and MPEG-2: the two VideoCD sizes have fixed rates, any other size takes the source rate
// and is snapped.
void ResolveFreeRate(ConvertSettings& s, const SourceFormat& source, bool automaticRate) {
    if (automaticRate) {
        if (Is(s, 352, 240)) return SetRate(s, 30000, 1001);
        if (Is(s, 352, 288)) return SetRate(s, 25000, 1000);
        TakeSourceRate(s, source);
    }
    SnapFrameRate(s);
}

void ResolveVideo(ConvertItem& item, const SourceFormat& source) {
    ConvertSettings& s = item.settings;
    const bool automaticRate = s.rate == 0;
    if (s.width == 0) {
        s.width = source.width;
        s.height = source.height;
    }
    switch (item.outputType) {
    case OutputType::AVI:
        if (automaticRate) TakeSourceRate(s, source);
        return;
    case OutputType::MPEG1:
        ApplyBitRateBounds(s.videoKbps, {1800, 650, 0});
        return ResolveFreeRate(s, source, automaticRate);
    case OutputType::MPEG2:
        ApplyBitRateBounds(s.videoKbps, {6000, 650, 0});
        return ResolveFreeRate(s, source, automaticRate);
    case OutputType::VCD:
        ApplyBitRateBounds(s.videoKbps, {1150, 650, 1151});
        if (automaticRate) {
            if (Is(s, 352, 240)) return SetRate(s, 30000, 1001);
            if (Is(s, 352, 288)) return SetRate(s, 25000, 1000);
            TakeSourceRate(s, source);
            if (s.scale == 0) s.scale = 1;
        }
        return ApplyVcdSize(s);
    case OutputType::DVD:
        ApplyBitRateBounds(s.videoKbps, {6000, 650, 9800});
        if (automaticRate) {
            const bool dvdWidth = s.width == 720 || s.width == 704 || s.width == 352;
            if ((s.height == 480 && dvdWidth) || Is(s, 352, 240)) return SetRate(s, 30000, 1001);
            if ((s.height == 576 && dvdWidth) || Is(s, 352, 288)) return SetRate(s, 25000, 1000);
            TakeSourceRate(s, source);
            if (s.scale == 0) s.scale = 1;
        }
        return ApplyVcdSize(s);
    case OutputType::SVCD:
        ApplyBitRateBounds(s.videoKbps, {2300, 650, 2600});
        if (automaticRate) {
            if (Is(s, 480, 480)) return SetRate(s, 30000, 1001);
            if (Is(s, 480, 576)) return SetRate(s, 25000, 1000);
            TakeSourceRate(s, source);
            if (s.scale == 0) s.scale = 1;
        }
        s.width = 480;
        if (IntegerRate(s) == 25) {
            s.height = 576;
        } else {
            s.height = 480;
            SetRate(s, 30000, 1001);
        }
        return;
    }
}

void ResolveAudio(ConvertItem& item, const SourceFormat& source) {
    ConvertSettings& s = item.settings;
    switch (item.outputType) {
    case OutputType::AVI:
        if (s.audioSampleRate == 0) s.audioSampleRate = source.audioSampleRate;
        if (s.audioType == AudioType::Wave) {
            s.audioMode = (s.audioMode & 1) ? 1 : 2;
        } else {
            s.audioMode = 2;
            if (s.audioKbps == 0) s.audioKbps = 128;
        }
        return;
    case OutputType::MPEG1:
    case OutputType::MPEG2:
    case OutputType::VCD:
    case OutputType::SVCD:
        s.audioMode = 2;
        s.audioType = AudioType::Wave;
        if (s.audioKbps == 0) s.audioKbps = 224;
        if (s.audioSampleRate == 0 || item.outputType == OutputType::VCD || item.outputType == OutputType::SVCD)
            s.audioSampleRate = 44100;
        return;
    case OutputType::DVD:
        s.audioMode = 2;
        s.audioType = AudioType::Wave;
        if (s.audioKbps == 0) s.audioKbps = 320;
        s.audioSampleRate = 48000;
        return;
    }
}

}  // namespace

void SnapFrameRate(ConvertSettings& s) {
    static constexpr double kCandidates[] = {23.976023976023978, 24.0, 25.0, 29.97002997002997, 30.0};
    double chosen = 25.0;
    if (s.scale != 0) {
        const double f = static_cast<double>(static_cast<std::uint32_t>(s.rate)) /
                         static_cast<double>(static_cast<std::uint32_t>(s.scale));
        for (double candidate : kCandidates) {
            if (std::fabs(f - candidate) < 0.01) {
                chosen = candidate;
                break;
            }
        }
    }
    s.scale = 1000;
    s.rate = static_cast<std::int32_t>(chosen * 1000.0);
}

void ResolveSettings(ConvertItem& item, const SourceFormat& source, bool hasAudio) {
    ConvertSettings& s = item.settings;
    if (s.width == 0 || s.height == 0) s.width = s.height = 0;
    s.width = RaiseToMultipleOf16(s.width);
    s.height = RaiseToMultipleOf16(s.height);
    if (s.rate == 0 || s.scale == 0) s.rate = s.scale = 0;
    ResolveVideo(item, source);
    if (hasAudio) ResolveAudio(item, source);
}

}  // namespace vantorm
