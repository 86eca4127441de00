#include "input/audio_source.h"

#include <algorithm>
#include <array>

namespace vantorm {
namespace {

constexpr std::int64_t kTicksPerSecond = 10'000'000;

bool IsMp3SampleRate(int rate) {
    constexpr std::array kRates{8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    return std::find(kRates.begin(), kRates.end(), rate) != kRates.end();
}

}  // namespace

AudioSource::AudioSource(std::string mp3Library) : mp3_(std::move(mp3Library)) {}

AudioSource::~AudioSource() {
    Close();
    mp3_.Unload();
}

bool AudioSource::Create() {
    if (created_) return false;
    if (!mp3_.Load()) return false;
    if (!reader_.Initialize(nullptr)) {
        mp3_.Unload();
        return false;
    }
    readBuffer_.resize(MediaReader::kAudioBufferBytes);
    chunk_.resize(kChunkBytes);
    mp3Output_.resize(Mp3Encoder::kOutputBytes);
    created_ = true;
    return true;
}

bool AudioSource::Open(const std::filesystem::path& input) {
    if (!created_) return false;
    Close();
    if (!reader_.Open(input)) return false;
    const PcmFormat format = reader_.AudioFormat();
    source_ = MakePcmWaveFormat(format.channels, format.samplesPerSec, format.bitsPerSample);
    target_ = source_;
    targetIsMp3_ = false;
    opened_ = true;
    firstFetchPending_ = true;
    return true;
}

bool AudioSource::SetTarget(int mp3Kbps, bool mp3, int channels, int samplesPerSec, int bitsPerSample) {
    // The format is fixed once fetching has begun: converter and encoder are set up for it.
    if (!opened_ || !firstFetchPending_) return false;
    if (channels < 1 || channels > 2 || samplesPerSec < 8000 || samplesPerSec > 192000) return false;
    if (mp3) {
        if (mp3Kbps < 8 || mp3Kbps > 320 || !IsMp3SampleRate(samplesPerSec)) return false;
        target_ = MakeMp3WaveFormat(channels, samplesPerSec, mp3Kbps);
        mp3Kbps_ = mp3Kbps;
    } else {
        if (bitsPerSample != 8 && bitsPerSample != 16) return false;
        target_ = MakePcmWaveFormat(channels, samplesPerSec, bitsPerSample);
    }
    targetIsMp3_ = mp3;
    return true;
}

bool AudioSource::GetTarget(WaveFormat& format, std::size_t& size) const {
    if (!opened_) return false;
    format = target_;
    size = target_.Size();
    return true;
}

bool AudioSource::ReadBlock() {
    if (sourceEnded_) return false;
    std::size_t bytes = 0;
    std::size_t samples = 0;
    if (!reader_.ReadAudio(readBuffer_.data(), readBuffer_.size(), bytes, samples)) {
        sourceEnded_ = true;
        return false;
    }
    sourceQueue_.Append(readBuffer_.data(), bytes);
    return true;
}

bool AudioSource::BeginFetching() {
    // MP3 is encoded from 16-bit PCM; PCM output keeps the target's sample size.
    const int outputBits = targetIsMp3_ ? 16 : target_.bitsPerSample;
    converting_ = source_.channels != target_.channels || source_.samplesPerSec != target_.samplesPerSec ||
                  source_.bitsPerSample != outputBits;
    if (converting_ && !converter_.Open(source_.channels, static_cast<int>(source_.samplesPerSec),
                                        source_.bitsPerSample, target_.channels,
                                        static_cast<int>(target_.samplesPerSec), outputBits))
        return false;
    if (targetIsMp3_) {
        std::size_t chunkSize = 0;
        std::size_t outputSize = 0;
        if (!mp3_.Start(mp3Kbps_, static_cast<int>(target_.samplesPerSec), target_.channels, chunkSize, outputSize))
            return false;
    }
    std::size_t bytes = 0;
    std::size_t samples = 0;
    if (!reader_.ReadAudio(readBuffer_.data(), readBuffer_.size(), bytes, samples)) return false;
    std::int64_t start = 0;
    std::int64_t end = 0;
    reader_.AudioTimes(start, end);
    if (start > 0) {
        // Sound that begins late gets silence in front, so that it stays in step with the picture.
        const std::size_t align = source_.blockAlign;
        std::size_t silence = static_cast<std::size_t>(
            (start * static_cast<std::int64_t>(source_.avgBytesPerSec) + kTicksPerSecond - 1) / kTicksPerSecond);
        silence = (silence + align - 1) / align * align;
        const std::vector<std::uint8_t> zeros(silence, source_.bitsPerSample == 8 ? 0x80 : 0);
        sourceQueue_.Append(zeros.data(), zeros.size());
    }
    sourceQueue_.Append(readBuffer_.data(), bytes);
    return true;
}

int AudioSource::Deliver(ByteQueue& queue, std::uint8_t* buffer, std::size_t capacity, std::size_t& bytes) {
    std::size_t amount = capacity;
    // PCM leaves in whole sample frames.
    if (!targetIsMp3_ && target_.blockAlign > 0 && capacity >= target_.blockAlign)
        amount -= amount % target_.blockAlign;
    bytes = queue.Take(buffer, amount);
    return queue.Size() > 0 ? kFetchPending : kFetchBlock;
}

void AudioSource::EncodeConverted() {
    std::size_t produced = 0;
    while (convertedQueue_.Size() > 0) {
        const std::size_t piece = convertedQueue_.Take(chunk_.data(), kChunkBytes);
        if (mp3_.Encode(chunk_.data(), piece, mp3Output_.data(), produced)) mp3Queue_.Append(mp3Output_.data(), produced);
    }
}

int AudioSource::EndOfSource(std::uint8_t* buffer, std::size_t capacity, std::size_t& bytes) {
    if (converting_ && !converterFlushed_) {
        converterFlushed_ = true;
        converted_.clear();
        if (converter_.Flush(converted_)) convertedQueue_.Append(converted_.data(), converted_.size());
    }
    if (targetIsMp3_) {
        EncodeConverted();
        std::size_t produced = 0;
        if (mp3_.Running() && mp3_.Flush(mp3Output_.data(), produced)) mp3Queue_.Append(mp3Output_.data(), produced);
        // An encoder that gives nothing more ends the sound instead of delivering empty blocks.
        if (mp3Queue_.Size() == 0) return kFetchEnded;
        return Deliver(mp3Queue_, buffer, capacity, bytes);
    }
    if (convertedQueue_.Size() == 0) return kFetchEnded;
    return Deliver(convertedQueue_, buffer, capacity, bytes);
}

int AudioSource::Fetch(std::uint8_t* buffer, std::size_t capacity, std::size_t& bytes, std::int64_t* duration,
                       bool drain) {
    bytes = 0;
    if (duration != nullptr) *duration = 0;
    if (!opened_ || buffer == nullptr || capacity == 0) return kFetchEnded;
    if (firstFetchPending_) {
        firstFetchPending_ = false;
        if (!BeginFetching()) {
            Close();
            return kFetchEnded;
        }
    }
    if (drain) return Deliver(targetIsMp3_ ? mp3Queue_ : convertedQueue_, buffer, capacity, bytes);

    const bool direct = !converting_ && !targetIsMp3_;
    std::size_t chunkSize = direct ? capacity : kChunkBytes;
    chunkSize -= chunkSize % source_.blockAlign;  // whole sample frames only
    if (chunkSize == 0) return kFetchEnded;
    while (sourceQueue_.Size() < chunkSize && ReadBlock()) {
    }
    std::uint8_t* destination = direct ? buffer : chunk_.data();
    const std::size_t taken = sourceQueue_.Take(destination, chunkSize);
    if (duration != nullptr)
        *duration = static_cast<std::int64_t>(taken) * kTicksPerSecond / static_cast<std::int64_t>(source_.avgBytesPerSec);
    if (taken == 0) return EndOfSource(buffer, capacity, bytes);
    if (direct) {
        bytes = taken;
        return kFetchBlock;
    }
    if (converting_) {
        converted_.clear();
        if (!converter_.Convert(chunk_.data(), taken, converted_)) return kFetchEnded;
        convertedQueue_.Append(converted_.data(), converted_.size());
    } else {
        convertedQueue_.Append(chunk_.data(), taken);
    }
    if (targetIsMp3_) {
        EncodeConverted();
        return Deliver(mp3Queue_, buffer, capacity, bytes);
    }
    return Deliver(convertedQueue_, buffer, capacity, bytes);
}

void AudioSource::Close() {
    reader_.Close();
    converter_.Close();
    if (mp3_.Running()) {
        std::size_t produced = 0;
        mp3_.Flush(mp3Output_.data(), produced);
    }
    // A flush that produced nothing keeps the instance; end it here all the same.
    mp3_.Stop();
    sourceQueue_.Clear();
    convertedQueue_.Clear();
    mp3Queue_.Clear();
    opened_ = false;
    firstFetchPending_ = false;
    sourceEnded_ = false;
    converterFlushed_ = false;
    converting_ = false;
}

}  // namespace vantorm
