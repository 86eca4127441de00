// vantorm-cli encode-audio: codes raw PCM into a Layer II elementary stream, fed in blocks as the
// encode job feeds the audio encoder.
#include <array>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "mpegaudio/audio_encoder.h"
#include "mpegaudio/layer2_tables.h"
#include "mpegaudio/pcm_input_queue.h"
#include "mpegaudio/reporter.h"

namespace vantorm {

namespace {

struct EncodeAudioOptions {
    int rate = 44100;
    int bitrate = 224;
    bool mono = false;
    bool crc = false;
    std::string input;
    std::string output;
};

class StderrSink : public ErrorSink {
public:
    void ShowError(const std::string& text) override {
        std::cerr << "vantorm-cli: " << text << "\n";
        ++count;
    }
    int count = 0;
};

// Reads up to size bytes, as many as the stream still has.
std::size_t ReadBlock(std::FILE* file, std::uint8_t* data, std::size_t size) {
    std::size_t total = 0;
    while (total < size) {
        const std::size_t got = std::fread(data + total, 1, size - total, file);
        if (got == 0) break;
        total += got;
    }
    return total;
}

int BitrateIndex(int kbps) {
    for (int i = 1; i <= 13; ++i)
        if (kLayer2Bitrates[static_cast<std::size_t>(i)] == kbps) return i;
    return -1;
}

int RunEncodeAudio(const EncodeAudioOptions& options) {
    if (SamplingFrequencyIndex(options.rate) < 0) {
        std::cerr << "vantorm-cli: unsupported sample rate " << options.rate << " Hz: use 32000, 44100 or 48000\n";
        return kUsageError;
    }
    AudioSettings settings;
    settings.bitrateIndex = BitrateIndex(options.bitrate);
    if (settings.bitrateIndex < 0) {
        std::cerr << "vantorm-cli: unsupported bit rate " << options.bitrate
                  << " kbit/s: use 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256 or 320\n";
        return kUsageError;
    }
    settings.mode = options.mono ? 3 : 0;
    settings.errorProtection = options.crc ? 1 : 0;

    const bool fromStdin = options.input == "-";
    std::error_code error;
    if (!fromStdin && std::filesystem::exists(options.output, error) &&
        std::filesystem::equivalent(options.input, options.output, error)) {
        std::cerr << "vantorm-cli: the output would overwrite the input " << options.input << "\n";
        return kUsageError;
    }

    StderrSink sink;
    Reporter reporter(&sink);
    AudioSettings checked = settings;
    AudioEncoder::CheckStreamFormat(checked, options.rate, 16, reporter);
    if (checked.bitrateIndex != settings.bitrateIndex)
        std::cerr << "vantorm-cli: single-channel audio is coded at 192 kbit/s at most; using 192\n";

    std::FILE* input = fromStdin ? stdin : std::fopen(options.input.c_str(), "rb");
    if (input == nullptr) {
        std::cerr << "vantorm-cli: cannot open " << options.input << "\n";
        return 1;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(fromStdin ? nullptr : input, &std::fclose);

    std::vector<std::uint8_t> block(PcmInputQueue::kMaxBlockBytes);
    std::size_t length = ReadBlock(input, block.data(), block.size());
    if (length == 0) {
        std::cerr << "vantorm-cli: " << options.input << " holds no samples\n";
        return 1;
    }
    AudioEncoder encoder(reporter);
    if (!encoder.Start(checked, options.rate, options.output, block.data(), length)) return 1;
    bool ok = true;
    while (ok && (length = ReadBlock(input, block.data(), block.size())) > 0) {
        while (!encoder.PushBlock(block.data(), length)) {
            if (encoder.EncodeFrame() == 0) {
                ok = false;
                break;
            }
        }
    }
    if (std::ferror(input)) {
        std::cerr << "vantorm-cli: cannot read " << options.input << "\n";
        ok = false;
    }
    encoder.PushBlock(nullptr, 0);
    while (ok && encoder.EncodeFrame() != 0) {
    }
    encoder.Close();
    return ok && sink.count == 0 ? 0 : 1;
}

}  // namespace

void AddEncodeAudioCommand(CommandSet& commands) {
    auto options = std::make_shared<EncodeAudioOptions>();
    CLI::App& sub = commands.Add("encode-audio", "Code 16-bit PCM into an MPEG-1 Layer II audio stream.",
                                 [options] { return RunEncodeAudio(*options); });
    sub.add_option("--rate", options->rate, "Sample rate in Hz: 32000, 44100 or 48000")->default_val(44100);
    sub.add_option("--bitrate", options->bitrate, "Bit rate in kbit/s (32 to 320)")->default_val(224);
    sub.add_flag("--mono", options->mono, "The input holds one channel; code it single-channel");
    sub.add_flag("--crc", options->crc, "Protect every frame with a CRC");
    sub.add_option("input", options->input, "Interleaved signed 16-bit little-endian PCM, or - for standard input")
        ->required();
    sub.add_option("output", options->output, "The .mp2 file to write")->required();
}

}  // namespace vantorm
