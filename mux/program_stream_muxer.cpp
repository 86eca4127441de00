#include "mux/program_stream_muxer.h"

#include "mux/audio_scanner.h"
#include "mux/multiplexer.h"
#include "mux/temporary_file.h"
#include "mux/video_scanner.h"

namespace vantorm {
namespace {

bool CreateUnitsFile(TemporaryFile& file, const char* prefix, const char* failure, Reporter& reporter) {
    if (file.Create(prefix)) return true;
    reporter.ReportError(FormatMessage(failure, prefix));
    return false;
}

}  // namespace

bool ProgramStreamMuxer::Run(const StreamFiles& files, int streamMask, const std::filesystem::path& output) {
    if ((streamMask & (kVideoStream | kAudio1Stream | kAudio2Stream)) == 0) return false;
    StreamSizes sizes;
    if (!IdentifyStreams(files, streamMask, sizes, reporter_)) return false;

    ScannedStreams scanned;
    scanned.files = files;
    scanned.streamMask = streamMask;
    TemporaryFile videoUnits, audio1Units, audio2Units;
    Timestamp startTime;
    if (streamMask & kVideoStream) {
        if (!CreateUnitsFile(videoUnits, "tmp_v", "Unable to create temporary video units file %s.", reporter_))
            return false;
        VideoScanner scanner(settings_, reporter_);
        if (!scanner.PrescanVideoHeader(files.video, scanned.video) ||
            !scanner.ScanVideo(files.video, videoUnits.Path(), scanned.video, startTime, sizes.video,
                               scanned.videoUnitCount))
            return false;
        reporter_.ReportProgress(0);
        scanned.videoUnits = videoUnits.Path();
    }
    AudioScanner audioScanner(settings_, reporter_);
    if (streamMask & kAudio1Stream) {
        if (!CreateUnitsFile(audio1Units, "tmp_a", "Unable to create temporary audio units file %s.", reporter_) ||
            !audioScanner.ScanAudio(audio1Units.Path(), startTime, sizes.audio1, files.audio1, scanned.audio1,
                                    scanned.audio1UnitCount))
            return false;
        reporter_.ReportProgress(0);
        scanned.audio1Units = audio1Units.Path();
    }
    if (streamMask & kAudio2Stream) {
        if (!CreateUnitsFile(audio2Units, "tmpa1", "Unable to create temporary audio units file %s.", reporter_) ||
            !audioScanner.ScanAudio(audio2Units.Path(), startTime, sizes.audio2, files.audio2, scanned.audio2,
                                    scanned.audio2UnitCount))
            return false;
        reporter_.ReportProgress(0);
        scanned.audio2Units = audio2Units.Path();
    }
    Multiplexer multiplexer(settings_, reporter_);
    return multiplexer.Multiplex(scanned, output);
}

}  // namespace vantorm
