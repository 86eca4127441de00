#pragma once

// Questions put to the outside referees (ffprobe, ffmpeg) about a finished file.
#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace vantorm::test {

// ffprobe's values of `entries` (e.g. "stream=codec_name,width") for the selected streams, one per
// line, with frames counted by decoding.
inline std::string Probe(const std::filesystem::path& file, const std::string& streams, const std::string& entries) {
    return RunCommand({"ffprobe", "-v", "error", "-select_streams", streams, "-count_frames", "-show_entries", entries,
                       "-of", "default=noprint_wrappers=1:nokey=1", file.string()})
        .output;
}

// Pictures that ffmpeg decodes from the first video stream.
inline int CountPictures(const std::filesystem::path& file) {
    const std::string count = Probe(file, "v:0", "stream=nb_read_frames");
    return count.empty() ? -1 : std::stoi(count);
}

// Seconds of sound that ffmpeg decodes from the first audio stream.
inline double DecodedAudioSeconds(const std::filesystem::path& file) {
    const auto result = RunCommand({"ffmpeg", "-v", "error", "-i", file.string(), "-map", "0:a:0", "-ac", "1", "-ar", "8000",
                                    "-f", "s16le", "-"});
    return static_cast<double>(result.output.size()) / 16000.0;
}

// What ffmpeg complains about while decoding every stream (empty for a clean file).
inline std::string DecodeErrors(const std::filesystem::path& file) {
    return RunCommand({"ffmpeg", "-v", "error", "-i", file.string(), "-f", "null", "-"}).errors;
}

// A short clip of a test pattern (and a tone) made with ffmpeg, MJPEG video and PCM sound in AVI.
inline std::filesystem::path MakeTestClip(const std::filesystem::path& path, double seconds, bool sound,
                                          const std::string& size = "176x144", int audioRate = 22050) {
    const std::string duration = std::to_string(seconds);
    std::vector<std::string> command{"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                     "testsrc=size=" + size + ":rate=25:duration=" + duration};
    if (sound)
        command.insert(command.end(), {"-f", "lavfi", "-i",
                                       "sine=frequency=440:sample_rate=" + std::to_string(audioRate) + ":duration=" + duration});
    command.insert(command.end(), {"-c:v", "mjpeg", "-q:v", "3"});
    if (sound) command.insert(command.end(), {"-c:a", "pcm_s16le"});
    command.push_back(path.string());
    RunCommand(command);
    return path;
}

}  // namespace vantorm::test
