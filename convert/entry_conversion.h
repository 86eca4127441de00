#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "avi/avi_writer.h"
#include "avi/video_compressor.h"
#include "convert/convert_context.h"
#include "convert/entry_converter.h"
#include "convert/front_end.h"
#include "input/audio_source.h"
#include "input/media_reader.h"
#include "mpegaudio/reporter.h"
#include "mpegjob/mpeg_encode_job.h"

namespace vantorm {

// Converts entries for the worker: opens the input (with the "Loading" animation), resolves the
// entry's settings, sets the output size and sound format, and runs the AVI or the MPEG loop.
// The reader, the audio source, the AVI writer and the compressor are reused for every entry.
class EntryConversion : public EntryConverter, private ErrorSink, private ProgressSink {
public:
    EntryConversion(ConvertContext& context, ConvertFrontEnd& frontEnd, PreviewSink* preview,
                    std::string mp3Library = "libmp3lame.so.0");
    ~EntryConversion() override;

    // Creates the reader and the audio source; false when either fails (no MP3 library, say).
    bool Create();
    bool ConvertEntry(ConvertItem& item) override;
    // Threads of the MPEG video encoder; 0 (the default) = one per processor core.
    void SetEncoderThreads(int threads) { encoderThreads_ = threads; }

private:
    enum class Preparation { Prepared, Failed, Stopped };
    Preparation Prepare(ConvertItem& item);
    bool RunAviLoop(ConvertItem& item);
    bool RunMpegLoop(ConvertItem& item);
    // Ends the compressor's sequence, closes the compressor and the AVI file, the reader and the
    // audio source: every way out of a loop passes here.
    void CloseEntry();
    // A failure message box (caption "Error"); those that obey Continue are not shown under it.
    void Report(const std::string& text, bool obeysContinue = true, MessageIcon icon = MessageIcon::Error);
    // The encoders' and the multiplexer's own messages, and the job's finishing progress.
    void ShowError(const std::string& text) override;
    void ShowProgress(int percent) override;

    ConvertContext& context_;
    ConvertFrontEnd& frontEnd_;
    PreviewSink* preview_;
    MediaReader reader_{true};
    AudioSource audio_;
    AviWriter avi_;
    VideoCompressor compressor_;
    bool sequenceStarted_ = false;
    Reporter reporter_;
    MpegEncodeJob job_{reporter_};
    MpegJobParams jobParams_;
    int encoderThreads_ = 0;
    std::vector<std::uint8_t> frame_;
    std::vector<std::uint8_t> compressed_;
    std::vector<std::uint8_t> audioBlock_;
};

}  // namespace vantorm
