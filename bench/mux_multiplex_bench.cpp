// Scanning and multiplexing throughput over synthetic streams: one minute of 25 frames/s video
// (about 4.3 MB) and Layer II audio at 224 kbit/s.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "mux/program_stream_muxer.h"
#include "mux/stream_records.h"
#include "tests/mux/mux_test_streams.h"

namespace {

struct Streams {
    std::filesystem::path dir, video, audio, output;
    std::size_t bytes = 0;

    Streams() {
        dir = std::filesystem::temp_directory_path() / ("vantorm-mux-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        video = dir / "v.m1v";
        audio = dir / "a.mp2";
        output = dir / "out.mpg";
        vantorm::test::SyntheticVideo synthetic;
        synthetic.pictures = vantorm::test::GroupsOfPictures(100, 4);  // 1300 pictures
        Write(video, synthetic.Build());
        Write(audio, vantorm::test::LayerTwoStream(2300, 11, 1, {}));
        bytes = std::filesystem::file_size(video) + std::filesystem::file_size(audio);
    }
    ~Streams() { std::filesystem::remove_all(dir); }
    static void Write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
};

vantorm::MuxSettings Settings(int format) {
    vantorm::MuxSettings settings;
    settings.muxFormat = format;
    if (format == 1) {  // VideoCD sectors, fixed rate and zero fill
        settings.sectorSize = 2324;
        settings.fixedMuxRate = 3528;
        settings.audioSectorZeroFill = 1;
        settings.skipScrInsteadOfPadding = 0;
        settings.videoRateSource = 0;
    } else {            // MPEG-2 program stream with repeated sequence headers
        settings.videoBufferKib = 224;
        settings.repeatSequenceHeader = 1;
    }
    return settings;
}

void BM_Multiplex(benchmark::State& state) {
    static Streams streams;
    const auto settings = Settings(static_cast<int>(state.range(0)));
    vantorm::Reporter reporter;
    for (auto _ : state) {
        vantorm::ProgramStreamMuxer muxer(settings, reporter);
        vantorm::StreamFiles files{streams.video, streams.audio, {}};
        if (!muxer.Run(files, vantorm::kVideoStream | vantorm::kAudio1Stream, streams.output))
            state.SkipWithError("multiplex failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * streams.bytes));
}
BENCHMARK(BM_Multiplex)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
