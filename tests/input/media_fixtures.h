#pragma once

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/avi/avi_fixtures.h"
#include "tests/support/test_support.h"

namespace vantorm::test {

// Small media files made with ffmpeg's lavfi sources, once per test program.
struct MediaFixture {
    const char* name;
    std::vector<std::string> arguments;  // ffmpeg arguments between the inputs and the output name
    std::vector<std::string> inputs;     // lavfi sources; "+0.5 source" starts the source 0.5 s late
};

inline const std::vector<MediaFixture>& MediaFixtures() {
    static const std::vector<MediaFixture> fixtures = {
        {"mpeg4-mp3.avi", {"-c:v", "mpeg4", "-c:a", "libmp3lame", "-b:a", "128k"},
         {"testsrc=s=160x120:r=25:d=2", "sine=f=440:r=44100:d=2,aformat=channel_layouts=stereo"}},
        {"mpeg4-pcm.avi", {"-c:v", "mpeg4", "-c:a", "pcm_s16le"},
         {"testsrc=s=160x120:r=25:d=2", "sine=f=440:r=44100:d=2,aformat=channel_layouts=stereo"}},
        {"wmv2-wmav2.wmv", {"-c:v", "wmv2", "-c:a", "wmav2"},
         {"testsrc=s=176x144:r=30000/1001:d=2", "sine=f=330:r=22050:d=2,aformat=channel_layouts=stereo"}},
        {"mpeg1-mp2.mpg", {"-c:v", "mpeg1video", "-b:v", "1M", "-c:a", "mp2", "-f", "mpeg"},
         {"testsrc=s=160x120:r=25:d=2", "sine=f=440:r=48000:d=2,aformat=channel_layouts=stereo"}},
        {"h264-aac.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"},
         {"testsrc=s=160x120:r=30:d=2", "sine=f=440:r=48000:d=2,aformat=channel_layouts=stereo"}},
        {"h264-aac51.mkv", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"},
         {"testsrc=s=192x108:r=24:d=1.5", "sine=f=440:r=48000:d=1.5,aformat=channel_layouts=5.1"}},
        {"mono-u8.avi", {"-c:v", "mpeg4", "-c:a", "pcm_u8"},
         {"testsrc=s=160x120:r=15:d=2", "sine=f=440:r=22050:d=2,aformat=channel_layouts=mono"}},
        // A container that reports no frame rate: the reader measures it from the pictures.
        {"vp8.ivf", {"-c:v", "libvpx", "-b:v", "200k"}, {"testsrc=s=64x48:r=10:d=1.5"}},
        {"silent.mkv", {"-c:v", "ffv1"}, {"testsrc=s=64x48:r=25:d=1"}},
        // The top half red, the bottom half blue, stored losslessly.
        {"split.mkv", {"-c:v", "ffv1", "-pix_fmt", "bgr0"},
         {"color=c=red:s=64x48:r=25:d=0.2,drawbox=x=0:y=24:w=64:h=24:color=blue:t=fill"}},
        // Sound that begins half a second after the picture.
        {"late-sound.mkv", {"-map", "0:v", "-map", "1:a", "-c:v", "ffv1", "-c:a", "pcm_s16le"},
         {"testsrc=s=64x48:r=25:d=2", "+0.5 sine=f=440:r=44100:d=1,aformat=channel_layouts=stereo"}},
    };
    return fixtures;
}

// The fixture files, kept in the build tree and made on first use. A file's name carries a hash
// of its recipe, so a changed recipe makes a new file; each is written under a temporary name
// and renamed, so test programs running at the same time never see half a file.
class MediaFixtureFiles {
public:
    static const MediaFixtureFiles& Get() {
        static const MediaFixtureFiles files;
        return files;
    }
    std::filesystem::path Path(const std::string& name) const {
        for (const MediaFixture& fixture : MediaFixtures())
            if (name == fixture.name) return FileOf(fixture);
        return dir_ / name;
    }

private:
    MediaFixtureFiles() : dir_(std::filesystem::path(VANTORM_BINARY_DIR) / "test-media" / "input") {
        std::filesystem::create_directories(dir_);
        for (const MediaFixture& fixture : MediaFixtures()) {
            const std::filesystem::path file = FileOf(fixture);
            if (std::filesystem::exists(file)) continue;
            const std::filesystem::path partial =
                file.parent_path() / (std::to_string(::getpid()) + ".partial" + file.extension().string());
            std::vector<std::string> command{"ffmpeg", "-v", "error", "-y"};
            for (std::string input : fixture.inputs) {
                if (input.front() == '+') {
                    const std::size_t space = input.find(' ');
                    command.insert(command.end(), {"-itsoffset", input.substr(1, space - 1)});
                    input = input.substr(space + 1);
                }
                command.insert(command.end(), {"-f", "lavfi", "-i", input});
            }
            command.insert(command.end(), fixture.arguments.begin(), fixture.arguments.end());
            command.push_back(partial.string());
            if (RunCommand(command).exitCode == 0) std::filesystem::rename(partial, file);
            std::error_code error;
            std::filesystem::remove(partial, error);
        }
    }
    std::filesystem::path FileOf(const MediaFixture& fixture) const {
        std::string recipe;
        for (const std::string& part : fixture.inputs) recipe += part + '\n';
        for (const std::string& part : fixture.arguments) recipe += part + '\n';
        const std::filesystem::path name = fixture.name;
        return dir_ / (name.stem().string() + "-" + std::to_string(std::hash<std::string>{}(recipe) % 1000000007) +
                       name.extension().string());
    }
    std::filesystem::path dir_;
};

}  // namespace vantorm::test
