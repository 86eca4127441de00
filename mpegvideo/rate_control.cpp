#include "mpegvideo/rate_control.h"

#include <algorithm>
#include <cmath>

#include "mpegaudio/bitstream_writer.h"
#include "mpegvideo/block_quantiser.h"

namespace vantorm {
namespace {

constexpr int kWindowLengths[8] = {24, 24, 25, 30, 30, 50, 60, 60};

int ParameterOr(int parameter, double computed) {
    return parameter != 0 ? parameter : static_cast<int>(std::floor(computed + 0.5));
}

}  // namespace

void RateControl::Start(const VideoParameters& video) {
    video_ = video;
    const double bitRate = video.bit_rate;
    const double frameRate = video.frame_rate;
    vbvMaximumDelay = video.vbv_buffer_size * 1.47456e9 / bitRate;
    floorTarget = FloorTarget();
    maxPictureBits = 999999999.0;
    minPictureBits = 0;
    if (video.constant_bit_rate) {
        r = ParameterOr(video.r, 2 * bitRate / frameRate);
        R = 0;
        decodingTime = 0;
        nextReferenceDelay = 0;
        bitcntEop = 0;
        avg_act = video.avg_act != 0 ? video.avg_act : 400.0;
        // The start complexities are bits x quantiser of one coded picture; a field picture
        // carries half a frame, so it starts from half, on the scale its measured values take.
        const double pictureShare = video.field_pictures ? 0.5 : 1.0;
        Xi = ParameterOr(video.Xi, bitRate * 160 / 115 * pictureShare);
        Xp = ParameterOr(video.Xp, bitRate * 60 / 115 * pictureShare);
        Xb = ParameterOr(video.Xb, bitRate * 42 / 115 * pictureShare);
        d0i = ParameterOr(video.d0i, r * 10.0 / 31);
        d0p = ParameterOr(video.d0p, r * 10.0 / 31);
        d0b = ParameterOr(video.d0b, r * 14.0 / 31);
    }
    windowLength_ = kWindowLengths[std::clamp(video.frame_rate_code, 1, 8) - 1];
    windowFrames_ = 0;
    windowStartBits_ = 0;
    largestWindowBits = 0;
}

double RateControl::FloorTarget() const {
    // A third of a frame's bits; a field picture is half a frame, so half of that.
    const double picturesPerFrame = video_.field_pictures ? 2.0 : 1.0;
    return std::floor(video_.bit_rate / (3 * video_.frame_rate * picturesPerFrame) + 0.5);
}

void RateControl::StartGroup(int np, int nb) {
    Np = video_.field_pictures ? 2 * np + 1 : np;
    Nb = video_.field_pictures ? 2 * nb : nb;
    if (R > 0) R = 0;
    R += std::floor((1 + np + nb) * video_.bit_rate / video_.frame_rate + 0.5);
    d0p = std::max(d0p, video_.d0i);
    if (video_.reset_pb_fullness) {
        d0p = video_.d0p;
        d0b = video_.d0b;
    } else {
        d0p = std::max(d0p, video_.d0p);
        d0b = std::max(d0b, video_.d0b);
    }
}

void RateControl::StartPicture(PictureType type, double bitCount) {
    switch (type) {
        case PictureType::I:
            T = std::floor(R / (1 + Np * static_cast<double>(Xp) / Xi + Nb * static_cast<double>(Xb) / (Xi * 1.4)) +
                           0.5);
            d = d0i;
            break;
        case PictureType::P:
            T = std::floor(R / (Np + Nb * static_cast<double>(Xb) / (Xp * 1.4)) + 0.5);
            d = d0p;
            break;
        case PictureType::B:
            T = std::floor(R / (Nb + Np * static_cast<double>(Xp) * 1.4 / Xb) + 0.5);
            d = d0b;
            break;
    }
    T = std::min(T, maxPictureBits);
    T = std::max(T, minPictureBits);
    floorTarget = FloorTarget();
    if (R <= 0 || (T / R > 0.9 && T < floorTarget)) T = floorTarget;
    S0 = bitCount;
    Qsum = 0;
    actsum = 0;
}

int RateControl::PictureQuantiser(bool nonLinear) {
    int mquant;
    if (!nonLinear) {
        mquant = 2 * static_cast<int>(std::clamp(std::floor(d * 31.0 / r + 0.5), 1.0, 31.0));
    } else {
        mquant = NonLinearScaleForRequest(static_cast<int>(std::clamp(std::floor(d * 62.0 / r + 0.5), 1.0, 112.0)));
    }
    lastMquant = mquant;
    return mquant;
}

int RateControl::MacroblockQuantiser(int j, int n, double act, double bitCount, bool nonLinear) {
    actsum += act;
    const double nAct = (2 * act + avg_act) / (act + 2 * avg_act);
    const double dj = d + (bitCount - S0) - T * j / n;
    const double q = nAct * dj * 31.0 / r;
    // The request rounded to nearest, floor(x + 0.5), limited to 1 .. largest. Between the limits
    // the floor of the positive value is its truncation, and it reaches a limit exactly where the
    // value does: so no floor waits on the chain from the bits written to the scale.
    const auto limitedRounding = [](double x, int largest) {
        return x < 1 ? 0 : x >= largest ? largest : static_cast<int>(x);
    };
    if (!nonLinear) {
        const int rounded = limitedRounding(q + 0.5, 31);
        if (rounded < 1) return 2;
        int mquant = 2 * rounded;  // values above 62 become 62
        if (mquant >= 8) {
            if (std::abs(mquant - lastMquant) < 5) mquant = lastMquant;
        }
        return mquant;
    }
    return NonLinearScaleForRequest(std::max(limitedRounding(2 * q + 0.5, 112), 1));
}

void RateControl::RecordMacroblock(int mquant) {
    lastMquant = mquant;
    Qsum += mquant;
}

void RateControl::EndPicture(BitstreamWriter& writer, PictureType type, int macroblocks) {
    double s = writer.TotalBits() - S0;
    if (s < minPictureBits) {
        const auto missing = static_cast<long long>(minPictureBits - s);
        for (long long words = (missing + 31) / 32; words > 0; --words) writer.PutBits(0, 32);
        if (writer.BitsLeft() != 8) writer.PutBits(0, writer.BitsLeft());
        s = writer.TotalBits() - S0;
    }
    R -= s;
    const int x = static_cast<int>(std::floor(s * (Qsum * 0.5 / macroblocks) + 0.5));
    d = d + s - T;
    avg_act = actsum / macroblocks;
    switch (type) {
        case PictureType::I:
            Xi = x;
            d0i = static_cast<int>(d);
            break;
        case PictureType::P:
            Xp = x;
            d0p = static_cast<int>(d);
            --Np;
            break;
        case PictureType::B:
            Xb = x;
            d0b = static_cast<int>(d);
            --Nb;
            break;
    }
    bitcntEop = 8 * std::ceil(writer.TotalBits() / 8);
}

double RateControl::DisplayTime(const PictureTiming& timing, bool asFrame) const {
    const double f = video_.frame_rate;
    const double fPrime = video_.pulldown != 0 ? 29.97 : f;
    if (video_.progressive_sequence) {
        if (timing.repeat_first_field) return timing.top_field_first ? 270000.0 / f : 180000.0 / f;
        return 90000.0 / f;
    }
    if (timing.fieldPicture && !asFrame) return 90000.0 / (2 * f);
    return timing.repeat_first_field ? 270000.0 / (2 * fPrime) : 180000.0 / (2 * fPrime);
}

int RateControl::ComputeVbvDelay(const PictureTiming& timing, double bitCount) {
    const double bitRate = video_.bit_rate;
    const double fieldTime = 90000.0 / (2 * video_.frame_rate);
    double pictureDelay;
    if (timing.type == PictureType::B) {
        pictureDelay = DisplayTime(timing);
    } else if (timing.fieldPicture) {
        // The two fields of a reference frame share its frame's delay; the next reference delay
        // stays a whole frame's display time, so that every frame advances the decoding time by
        // one frame.
        pictureDelay = timing.firstField ? fieldTime : nextReferenceDelay - fieldTime;
        if (!timing.firstField) nextReferenceDelay = DisplayTime(timing, true);
    } else {
        pictureDelay = nextReferenceDelay;
        nextReferenceDelay = DisplayTime(timing);
    }
    if (decodingTime == 0 && timing.fieldPicture) nextReferenceDelay = std::trunc(90000.0 / video_.frame_rate + 0.5);
    if (decodingTime == 0) pictureDelay = std::trunc(video_.vbv_buffer_size * 114688.0 / 8) * 90000.0 / bitRate;
    decodingTime += pictureDelay;
    double delay = std::floor(decodingTime - bitCount * 90000.0 / bitRate);
    minPictureBits = std::max(
        0.0, 8 * std::floor(((delay - vbvMaximumDelay) * bitRate / 90000.0 + 2 * bitRate / video_.frame_rate + 7) / 8));
    maxPictureBits = 8 * std::floor((bitRate * decodingTime / 90000.0 - bitCount) / 8) - 100;
    delay = std::clamp(delay, 0.0, 65535.0);
    vbv_delay = static_cast<int>(delay);
    return vbv_delay;
}

void RateControl::MeasureFrame(double bitCount) {
    if (++windowFrames_ < windowLength_) return;
    largestWindowBits = std::max(largestWindowBits, std::floor(bitCount - windowStartBits_));
    windowStartBits_ = bitCount;
    windowFrames_ = 0;
}

double RateControl::MeasuredPeakBits(double bitCount) const {
    if (largestWindowBits > 0 || windowFrames_ == 0) return largestWindowBits;
    return std::floor((bitCount - windowStartBits_) * windowLength_ / windowFrames_);
}

}  // namespace vantorm

namespace vantorm {

void ComputeActivitiesRows(const VideoGeometry& g, const Picture& source, bool fieldBlocksToo,
                           std::vector<MacroblockInfo>& macroblocks, int firstRow, int endRow) {
    for (int row = firstRow; row < endRow; ++row)
        for (int col = 0; col < g.mb_width; ++col)
            macroblocks[static_cast<std::size_t>(row * g.mb_width + col)].act = MacroblockActivity(
                source.Plane(0) + static_cast<std::size_t>(16 * row) * g.width + 16 * col, g.width, fieldBlocksToo);
}

void ComputeActivities(const VideoGeometry& g, const Picture& source, bool fieldBlocksToo,
                       std::vector<MacroblockInfo>& macroblocks, ThreadPool* pool) {
    ParallelFor(pool, g.mb_height, [&](int begin, int end, int) {
        ComputeActivitiesRows(g, source, fieldBlocksToo, macroblocks, begin, end);
    });
}

}  // namespace vantorm
