#include "avi/mp3_encoder.h"

#include <dlfcn.h>

#include <memory>

namespace vantorm {
namespace {

using SetInt = int (*)(void*, int);

// LAME's enumerations, as its interface defines them.
constexpr int kLameJointStereo = 1;
constexpr int kLameMono = 3;
constexpr int kLameVbrOff = 0;

}  // namespace

struct Mp3Encoder::EntryPoints {
    void* (*init)() = nullptr;
    int (*close)(void*) = nullptr;
    SetInt setNumChannels = nullptr;
    SetInt setInSampleRate = nullptr;
    SetInt setOutSampleRate = nullptr;
    SetInt setBitRate = nullptr;
    SetInt setQuality = nullptr;
    SetInt setMode = nullptr;
    SetInt setLowpass = nullptr;
    SetInt setVbr = nullptr;
    SetInt setWriteVbrTag = nullptr;
    int (*initParams)(void*) = nullptr;
    int (*encodeBuffer)(void*, const short*, const short*, int, unsigned char*, int) = nullptr;
    int (*encodeFlush)(void*, unsigned char*, int) = nullptr;
};

Mp3Encoder::Mp3Encoder(std::string libraryName) : libraryName_(std::move(libraryName)) {}

Mp3Encoder::~Mp3Encoder() { Unload(); }

bool Mp3Encoder::Load() {
    if (library_ != nullptr) return false;
    settings_ = Settings{};
    void* library = dlopen(libraryName_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return false;
    auto entry = std::make_unique<EntryPoints>();
    bool complete = true;
    auto find = [&](auto& pointer, const char* name) {
        void* symbol = dlsym(library, name);
        if (symbol == nullptr) complete = false;
        pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(symbol);
    };
    find(entry->init, "lame_init");
    find(entry->close, "lame_close");
    find(entry->setNumChannels, "lame_set_num_channels");
    find(entry->setInSampleRate, "lame_set_in_samplerate");
    find(entry->setOutSampleRate, "lame_set_out_samplerate");
    find(entry->setBitRate, "lame_set_brate");
    find(entry->setQuality, "lame_set_quality");
    find(entry->setMode, "lame_set_mode");
    find(entry->setLowpass, "lame_set_lowpassfreq");
    find(entry->setVbr, "lame_set_VBR");
    find(entry->setWriteVbrTag, "lame_set_bWriteVbrTag");
    find(entry->initParams, "lame_init_params");
    find(entry->encodeBuffer, "lame_encode_buffer");
    find(entry->encodeFlush, "lame_encode_flush");
    if (!complete) {
        dlclose(library);
        return false;
    }
    library_ = library;
    entry_ = entry.release();
    return true;
}

bool Mp3Encoder::Start(int kbps, int samplesPerSec, int channels, std::size_t& pcmChunkSize, std::size_t& outputSize) {
    if (library_ == nullptr || instance_ != nullptr) return false;
    if (channels < 1 || channels > 2 || kbps <= 0 || samplesPerSec <= 0) return false;
    settings_.kbps = kbps;
    settings_.samplesPerSec = samplesPerSec;
    settings_.channels = channels;
    settings_.mode = channels == 2 ? 0 : 3;
    void* instance = entry_->init();
    if (instance == nullptr) return false;
    entry_->setNumChannels(instance, channels);
    entry_->setInSampleRate(instance, samplesPerSec);
    entry_->setOutSampleRate(instance, samplesPerSec);
    entry_->setBitRate(instance, kbps);
    entry_->setQuality(instance, settings_.quality);
    entry_->setMode(instance, settings_.mode == 0 ? kLameJointStereo : kLameMono);
    entry_->setLowpass(instance, settings_.lowpassHz);
    entry_->setVbr(instance, kLameVbrOff);
    // No informational first frame: inside an AVI stream it would only be a silent frame.
    entry_->setWriteVbrTag(instance, 0);
    if (entry_->initParams(instance) < 0) {
        entry_->close(instance);
        return false;
    }
    instance_ = instance;
    pcmChunkSize = kChunkBytes;
    outputSize = kOutputBytes;
    return true;
}

bool Mp3Encoder::Encode(const std::uint8_t* pcm, std::size_t bytes, std::uint8_t* output, std::size_t& produced) {
    produced = 0;
    if (instance_ == nullptr || pcm == nullptr || output == nullptr || bytes > kChunkBytes) return false;
    const std::size_t frameBytes = 2 * static_cast<std::size_t>(settings_.channels);
    if (bytes / frameBytes > static_cast<std::size_t>(kBufferSamples)) return false;
    const int samples = static_cast<int>(bytes / frameBytes);
    for (int i = 0; i < samples; ++i) {
        const std::uint8_t* frame = pcm + static_cast<std::size_t>(i) * frameBytes;
        left_[i] = static_cast<short>(frame[0] | (frame[1] << 8));
        right_[i] = settings_.channels == 2 ? static_cast<short>(frame[2] | (frame[3] << 8)) : left_[i];
    }
    const int result = entry_->encodeBuffer(instance_, left_, right_, samples, output, static_cast<int>(kOutputBytes));
    if (result <= 0) return false;
    produced = static_cast<std::size_t>(result);
    return true;
}

bool Mp3Encoder::Flush(std::uint8_t* output, std::size_t& produced) {
    produced = 0;
    if (instance_ == nullptr || output == nullptr) return false;
    const int result = entry_->encodeFlush(instance_, output, static_cast<int>(kOutputBytes));
    if (result <= 0) return false;
    produced = static_cast<std::size_t>(result);
    Stop();
    return true;
}

void Mp3Encoder::Stop() {
    if (instance_ != nullptr) entry_->close(instance_);
    instance_ = nullptr;
}

void Mp3Encoder::Unload() {
    Stop();
    delete entry_;
    entry_ = nullptr;
    if (library_ != nullptr) dlclose(library_);
    library_ = nullptr;
}

}  // namespace vantorm
