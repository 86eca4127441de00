#include "mux/multiplexer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "mux/audio_tables.h"
#include "mux/file_handle.h"
#include "mux/buffer_model.h"
#include "mux/pack_builder.h"
#include "mux/scan_offsets.h"
#include "mux/temporary_file.h"

namespace vantorm {
namespace {

constexpr double kTicksPerMs = 27000.0;
constexpr double kAudioLead = 2700000.0;      // 0.1 s
constexpr double kVideoLead = 18900000.0;     // 0.7 s
constexpr double kSlackMargin = 13500000.0;   // 0.5 s
constexpr int kMpeg1 = 0, kVideoCd = 1, kSuperVcd = 3, kDvd = 4;


bool IsMpeg2Format(int format) { return format >= 2; }

double AudioByteRate(const AudioStreamInfo& info) {
    if (info.IsAc3()) return info.bitRateIndex * 128.0;
    return MpegAudioBitRateKbps(info.layer, info.bitRateIndex) * 125.0;
}

double AudioFrameTicks(const AudioStreamInfo& info) {
    if (info.IsAc3()) return kAc3SamplesPerFrame / Ac3FrequencyKhz(info.samplingFrequencyIndex) * 27000.0;
    return MpegAudioSamplesPerFrame(info.layer) / MpegAudioFrequencyKhz(info.samplingFrequencyIndex) * 27000.0;
}

// The state of one elementary stream while it is packetised.
struct StreamState {
    bool present = false;
    std::filesystem::path esPath, unitsPath;
    FilePtr es, units;
    std::uint32_t recordsLeft = 0;  // unit records not yet read
    bool hasUnit = false;
    std::uint32_t unitSize = 0;
    std::uint32_t consumed = 0;     // bytes of the current unit already packetised
    bool started = false;
    double dts = 0, pts = 0;        // ticks, with the start offset
    double offset = 0;
    BufferModel buffer;
    StreamBound bound;
    bool bufferFieldDue = true;
    std::size_t payload = 0;
    // video only
    VideoUnit video;
    std::uint32_t copyLength = 0;   // sequence header copy inserted in front of the unit
    std::int64_t blockAt = -1;      // where the scan-offset block goes in the unit, -1 for none
    // audio only
    bool ac3 = false;
    std::uint8_t subStreamId = 0;
    bool released = false;
    double frameTicks = 0;
    const char* unitsReadError = "";

    std::uint32_t BytesLeft() const { return hasUnit ? unitSize - consumed : 0; }
};

class MuxSession {
public:
    MuxSession(const MuxSettings& settings, Reporter& reporter, const ScannedStreams& streams)
        : settings_(settings),
          reporter_(reporter),
          streams_(streams),
          format_(settings.muxFormat),
          mpeg2_(IsMpeg2Format(settings.muxFormat)),
          builder_(static_cast<std::size_t>(settings.sectorSize), mpeg2_, settings.muxFormat == kSuperVcd) {}

    bool Run(const std::filesystem::path& output);

private:
    bool Open(const std::filesystem::path& output);
    bool ReadVideoUnit();
    bool ReadAudioUnit(StreamState& audio);
    bool WriteSector();
    bool ReadElementary(StreamState& stream, std::uint8_t* into, std::size_t count, std::size_t& got);
    bool WriteVideoPacket();
    bool WriteAudioPacket(StreamState& audio);
    void WritePaddingPack();
    void FillSector(std::size_t zeroFill);
    void AppendPendingSystemHeader();
    const StreamState* VideoCdAnnounced() const;
    bool Finish();
    bool AnyBytesLeft() const {
        return video_.BytesLeft() != 0 || audio1_.BytesLeft() != 0 || audio2_.BytesLeft() != 0;
    }

    const MuxSettings& settings_;
    Reporter& reporter_;
    const ScannedStreams& streams_;
    int format_;
    bool mpeg2_;
    PackBuilder builder_;
    MuxPlan plan_;
    StreamState video_, audio1_, audio2_;
    FilePtr output_;
    std::filesystem::path outputPath_;
    TemporaryFile offsetsFile_;
    FilePtr offsets_;
    double scr_ = 0;
    double slack_ = 0;
    std::uint32_t packCounter_ = 0;
    std::uint64_t unitsRead_ = 0;
    bool systemHeaderPending_ = true;
    int vcdHeaderPacksLeft_ = 0;  // VideoCD: the video and the audio system header packs
    bool navigationDue_ = false;
    std::vector<std::uint8_t> payload_;
};

bool SamePath(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code error;
    return !a.empty() && !b.empty() && std::filesystem::equivalent(a, b, error) && !error;
}

bool MuxSession::Open(const std::filesystem::path& output) {
    const auto& files = streams_.files;
    const int mask = streams_.streamMask;
    video_.present = mask & kVideoStream;
    audio1_.present = mask & kAudio1Stream;
    audio2_.present = mask & kAudio2Stream;
    struct Source {
        StreamState& state;
        const std::filesystem::path& es;
        const std::filesystem::path& units;
        std::uint32_t count;
        const char* openError;
        const char* unitsOpenError;
        const char* unitsReadError;
    };
    Source sources[] = {
        {video_, files.video, streams_.videoUnits, streams_.videoUnitCount, "Unable to open video file %s.",
         "Unable to open video units file %s.", "Unable to read from video units file %s."},
        {audio1_, files.audio1, streams_.audio1Units, streams_.audio1UnitCount, "Unable to open audio file %s.",
         "Unable to open audio units file %s.", "Unable to read from audio units file %s."},
        {audio2_, files.audio2, streams_.audio2Units, streams_.audio2UnitCount,
         "Unable to open secondary audio file %s.", "Unable to open secondary audio units file %s.",
         "Unable to read from secondary audio units file %s."},
    };
    for (auto& source : sources) {
        if (!source.state.present) continue;
        source.state.esPath = source.es;
        source.state.unitsPath = source.units;
        source.state.recordsLeft = source.count;
        source.state.unitsReadError = source.unitsReadError;
        source.state.es.reset(std::fopen(source.es.c_str(), "rb"));
        if (!source.state.es) {
            reporter_.ReportError(FormatMessage(source.openError, source.es.string()));
            return false;
        }
    }
    for (auto& source : sources) {
        if (!source.state.present) continue;
        source.state.units.reset(std::fopen(source.units.c_str(), "rb"));
        if (!source.state.units) {
            reporter_.ReportError(FormatMessage(source.unitsOpenError, source.units.string()));
            return false;
        }
    }
    if (settings_.svcdScanOffsets) {
        if (!offsetsFile_.Create("tmp_s") || !(offsets_ = FilePtr(std::fopen(offsetsFile_.Path().c_str(), "wb")))) {
            reporter_.ReportError(FormatMessage("Unable to open SVCD scan offsets temporary file %s.",
                                                offsetsFile_.Path().string()));
            return false;
        }
    }
    // The program file is made at exactly the path given, and never over one of its inputs.
    outputPath_ = output;
    for (const auto* input : {&files.video, &files.audio1, &files.audio2}) {
        if (SamePath(output, *input)) {
            reporter_.ReportError(FormatMessage("Unable to open program file %s.", output.string()));
            return false;
        }
    }
    output_.reset(std::fopen(output.c_str(), "wb"));
    if (!output_) {
        reporter_.ReportError(FormatMessage("Unable to open program file %s.", output.string()));
        return false;
    }
    return true;
}

bool MuxSession::ReadVideoUnit() {
    auto& v = video_;
    v.hasUnit = false;
    if (v.recordsLeft == 0) return true;
    if (std::fread(&v.video, sizeof v.video, 1, v.units.get()) != 1) {
        reporter_.ReportError(FormatMessage(v.unitsReadError, v.unitsPath.string()));
        return false;
    }
    --v.recordsLeft;
    ++unitsRead_;
    v.hasUnit = v.video.size != 0;
    v.unitSize = v.video.size;
    v.consumed = 0;
    v.started = false;
    v.copyLength = 0;
    v.blockAt = settings_.svcdScanOffsets && v.video.scanOffsetInsertion != 0 ? v.video.scanOffsetInsertion : -1;
    if (v.blockAt + kScanOffsetBlockSize > v.unitSize) v.blockAt = -1;
    v.dts = v.video.dts.Ticks() + v.offset;
    v.pts = v.video.pts.Ticks() + v.offset;
    if (!v.hasUnit) return ReadVideoUnit();  // an empty record carries nothing
    return true;
}

bool MuxSession::ReadAudioUnit(StreamState& audio) {
    audio.hasUnit = false;
    if (audio.recordsLeft == 0) return true;
    AudioUnit unit;
    if (std::fread(&unit, sizeof unit, 1, audio.units.get()) != 1) {
        reporter_.ReportError(FormatMessage(audio.unitsReadError, audio.unitsPath.string()));
        return false;
    }
    --audio.recordsLeft;
    ++unitsRead_;
    audio.unitSize = unit.size;
    audio.consumed = 0;
    audio.started = false;
    audio.pts = audio.dts = unit.pts.Ticks() + audio.offset;
    audio.hasUnit = unit.size != 0;
    if (!audio.hasUnit) return ReadAudioUnit(audio);
    return true;
}

// Reads elementary stream bytes; a stream that ends early shortens the packet and ends the stream.
bool MuxSession::ReadElementary(StreamState& stream, std::uint8_t* into, std::size_t count, std::size_t& got) {
    got = std::fread(into, 1, count, stream.es.get());
    if (got == count) return true;
    if (std::ferror(stream.es.get())) {
        reporter_.ReportError("Error reading from an input file.");
        return false;
    }
    stream.hasUnit = false;
    stream.recordsLeft = 0;
    return true;
}

bool MuxSession::WriteSector() {
    const auto bytes = builder_.Bytes();
    if (bytes.size() != builder_.SectorSize() || std::fwrite(bytes.data(), 1, bytes.size(), output_.get()) != bytes.size()) {
        reporter_.ReportError("Unable to write to output file.");
        return false;
    }
    ++packCounter_;
    return true;
}

// The stream that a VideoCD system header pack announces: the video stream first, then audio.
const StreamState* MuxSession::VideoCdAnnounced() const {
    std::vector<const StreamState*> order;
    if (video_.present) order.push_back(&video_);
    if (audio1_.present) order.push_back(&audio1_);
    const std::size_t index = order.size() - static_cast<std::size_t>(vcdHeaderPacksLeft_);
    return index < order.size() ? order[index] : nullptr;
}

void MuxSession::AppendPendingSystemHeader() {
    std::vector<StreamBound> listed;
    if (format_ == kVideoCd && vcdHeaderPacksLeft_ > 0) {
        if (const auto* announced = VideoCdAnnounced()) listed.push_back(announced->bound);
    } else {
        for (const auto* stream : {&video_, &audio1_, &audio2_})
            if (stream->present) listed.push_back(stream->bound);
    }
    SystemHeaderFlags flags;
    flags.constrained = format_ == kMpeg1 || format_ == kVideoCd;
    flags.audioLock = flags.videoLock = format_ != 2;
    builder_.AppendSystemHeader(listed, flags);
}

void MuxSession::WritePaddingPack() {
    builder_.BeginPack(scr_);
    bool audioHeaderPack = false;
    if (systemHeaderPending_ || settings_.systemHeaderEveryPack) {
        audioHeaderPack = format_ == kVideoCd && vcdHeaderPacksLeft_ > 0 && VideoCdAnnounced() == &audio1_;
        AppendPendingSystemHeader();
        if (format_ == kVideoCd && vcdHeaderPacksLeft_ > 0) --vcdHeaderPacksLeft_;
        systemHeaderPending_ = format_ == kVideoCd && vcdHeaderPacksLeft_ > 0;
    }
    const std::size_t fill = audioHeaderPack && settings_.audioSectorZeroFill ? kAudioZeroFill : 0;
    builder_.AppendPadding(builder_.SectorSize() - fill);
    builder_.AppendZeros(fill);
}

bool MuxSession::WriteVideoPacket() {
    auto& v = video_;
    const std::size_t full = v.payload;
    payload_.clear();
    std::optional<StampKind> stamps;
    double pts = 0, dts = 0;
    const bool repeatHeader = settings_.repeatSequenceHeader != 0;
    while (payload_.size() < full && v.hasUnit) {
        if (!v.started) {
            const bool iPicture = v.video.pictureType == kIPicture;
            if (iPicture && repeatHeader && !payload_.empty()) break;  // an I picture begins its own packet
            if (iPicture && repeatHeader && !(v.video.headerFlags & kUnitHasSequenceHeader)) {
                v.copyLength = streams_.video.sequenceHeaderLength;
                v.unitSize += v.copyLength;
                if (v.blockAt >= 0) v.blockAt += v.copyLength;
            }
            if (!stamps) {
                const std::size_t headerOffset = v.video.pictureHeaderOffset + v.copyLength;
                StampKind kind = StampKind::kNone;
                if (payload_.empty() || headerOffset + payload_.size() + 1 <= full) {
                    const auto type = v.video.pictureType;
                    const bool allowed = settings_.timestampMode == 2   ? type == kIPicture
                                         : settings_.timestampMode == 1 ? type != kBPicture
                                                                        : true;
                    if (allowed && (type == kIPicture || type == kPPicture)) kind = StampKind::kPtsDts;
                    if (allowed && type == kBPicture) kind = StampKind::kPts;
                }
                stamps = kind;
                pts = v.pts;
                dts = v.dts;
            }
            if (settings_.skipScrInsteadOfPadding) slack_ = std::max(0.0, v.dts - scr_ - kSlackMargin);
            if (iPicture && offsets_) {
                const std::uint8_t number[4] = {static_cast<std::uint8_t>(packCounter_),
                                                static_cast<std::uint8_t>(packCounter_ >> 8),
                                                static_cast<std::uint8_t>(packCounter_ >> 16),
                                                static_cast<std::uint8_t>(packCounter_ >> 24)};
                if (std::fwrite(number, 1, 4, offsets_.get()) != 4) {
                    reporter_.ReportError(FormatMessage("Unable to write to SVCD temporary file %s.",
                                                        offsetsFile_.Path().string()));
                    return false;
                }
            }
            v.started = true;
        }
        // Copy the part of the unit that fits: the inserted header copy, the elementary stream
        // bytes and the scan-offset block, each where it lies in the unit.
        const std::size_t take = std::min<std::size_t>(full - payload_.size(), v.unitSize - v.consumed);
        std::size_t done = 0;
        bool streamEnded = false;
        while (done < take && !streamEnded) {
            const std::uint32_t at = v.consumed;
            std::size_t piece = 0;
            if (at < v.copyLength) {
                piece = std::min<std::size_t>(take - done, v.copyLength - at);
                payload_.insert(payload_.end(), streams_.video.sequenceHeader.begin() + at,
                                streams_.video.sequenceHeader.begin() + at + piece);
            } else if (v.blockAt >= 0 && at >= v.blockAt && at < v.blockAt + kScanOffsetBlockSize) {
                static constexpr std::uint8_t kBlock[kScanOffsetBlockSize] = {
                    0x00, 0x00, 0x01, 0xB2, 0x10, 0x0E, 0x00, 0x80, 0x80,
                    0x00, 0x80, 0x80, 0x00, 0x80, 0x80, 0x00, 0x80, 0x80};
                piece = std::min<std::size_t>(take - done, v.blockAt + kScanOffsetBlockSize - at);
                payload_.insert(payload_.end(), kBlock + (at - v.blockAt), kBlock + (at - v.blockAt) + piece);
            } else {
                std::size_t limit = take - done;
                if (v.blockAt >= 0 && at < v.blockAt) limit = std::min<std::size_t>(limit, v.blockAt - at);
                const std::size_t before = payload_.size();
                payload_.resize(before + limit);
                if (!ReadElementary(v, payload_.data() + before, limit, piece)) return false;
                payload_.resize(before + piece);
                streamEnded = piece < limit;
            }
            v.consumed += static_cast<std::uint32_t>(piece);
            done += piece;
        }
        if (!v.buffer.Queue(v.dts, static_cast<std::int64_t>(done))) {
            reporter_.ReportError("Unable to allocate memory for queue_buffer.");
            return false;
        }
        if (streamEnded) break;
        if (v.consumed == v.unitSize && !ReadVideoUnit()) return false;
    }

    builder_.BeginPack(scr_);
    if (settings_.systemHeaderEveryPack) AppendPendingSystemHeader();
    PacketSpec packet;
    packet.stream = v.bound;
    packet.video = true;
    packet.stamps = stamps.value_or(StampKind::kNone);
    packet.pts = Timestamp::FromTicks(pts, mpeg2_);
    packet.dts = Timestamp::FromTicks(dts, mpeg2_);
    packet.bufferField = v.bufferFieldDue;
    packet.payload = payload_;
    packet.fullPayload = full;
    builder_.AppendPacket(packet);
    FillSector(0);
    if (format_ != kVideoCd && format_ != kSuperVcd) v.bufferFieldDue = false;
    return true;
}

bool MuxSession::WriteAudioPacket(StreamState& audio) {
    const std::size_t full = audio.payload;
    const std::size_t prefix = audio.ac3 ? 4 : 0;
    payload_.assign(prefix, 0);
    bool stamped = false;
    double pts = 0;
    std::uint32_t syncWords = 0;
    std::size_t firstSync = 0;
    while (payload_.size() - prefix < full && audio.hasUnit) {
        if (!audio.started) {
            if (!stamped) {
                stamped = true;
                pts = audio.pts;
            }
            if (syncWords++ == 0) firstSync = payload_.size() - prefix + 1;
            audio.started = true;
        }
        const std::size_t take = std::min<std::size_t>(full - (payload_.size() - prefix), audio.BytesLeft());
        const std::size_t before = payload_.size();
        payload_.resize(before + take);
        std::size_t got = 0;
        if (!ReadElementary(audio, payload_.data() + before, take, got)) return false;
        payload_.resize(before + got);
        audio.consumed += static_cast<std::uint32_t>(got);
        if (!audio.buffer.Queue(audio.pts, static_cast<std::int64_t>(got))) {
            reporter_.ReportError("Unable to allocate memory for queue_buffer.");
            return false;
        }
        if (got < take) break;
        if (audio.consumed == audio.unitSize && !ReadAudioUnit(audio)) return false;
    }
    if (audio.ac3) {
        payload_[0] = audio.subStreamId;
        payload_[1] = static_cast<std::uint8_t>(syncWords);
        payload_[2] = static_cast<std::uint8_t>(firstSync >> 8);
        payload_[3] = static_cast<std::uint8_t>(firstSync);
    }

    builder_.BeginPack(scr_);
    if (settings_.systemHeaderEveryPack) AppendPendingSystemHeader();
    const std::size_t fill = settings_.audioSectorZeroFill ? kAudioZeroFill : 0;
    PacketSpec packet;
    packet.stream = audio.bound;
    packet.stamps = stamped ? StampKind::kPts : StampKind::kNone;
    packet.pts = Timestamp::FromTicks(pts, mpeg2_);
    packet.bufferField = audio.bufferFieldDue;
    packet.payload = payload_;
    packet.fullPayload = full + prefix;
    builder_.AppendPacket(packet);
    FillSector(fill);
    if (format_ != kVideoCd && format_ != kSuperVcd) audio.bufferFieldDue = false;
    return true;
}

// Whatever the sector still lacks after its packet (a VideoCD audio pack without the zero fill,
// packets smaller than the sector when a pack is set to hold several) becomes padding; the zero
// fill ends the sector.
void MuxSession::FillSector(std::size_t zeroFill) {
    const std::size_t end = builder_.SectorSize() - zeroFill;
    if (builder_.Used() + 7 <= end) builder_.AppendPadding(end);
    builder_.AppendZeros(builder_.SectorSize() - builder_.Used());
}

bool MuxSession::Finish() {
    if (settings_.writeProgramEnd) {
        if (format_ == kVideoCd || format_ == kSuperVcd || format_ == kDvd) {
            builder_.BuildEndSector(scr_ + plan_.scrStep);
            const auto bytes = builder_.Bytes();
            if (std::fwrite(bytes.data(), 1, bytes.size(), output_.get()) != bytes.size()) {
                reporter_.ReportError(FormatMessage("Unable to write to program file %s.", outputPath_.string()));
                return false;
            }
        } else {
            static constexpr std::uint8_t kEndCode[4] = {0x00, 0x00, 0x01, 0xB9};
            if (std::fwrite(kEndCode, 1, 4, output_.get()) != 4) {
                reporter_.ReportError(FormatMessage("Unable to write to program file %s.", outputPath_.string()));
                return false;
            }
        }
    }
    if (offsets_) {
        if (std::fflush(output_.get()) != 0) {
            reporter_.ReportError(FormatMessage("Unable to flush the buffers of program file %s.", outputPath_.string()));
            return false;
        }
        const off_t end = ftello(output_.get());
        if (end < 0 || ::ftruncate(fileno(output_.get()), end) != 0) {
            reporter_.ReportError(FormatMessage("Unable to set the end of file for program file %s.", outputPath_.string()));
            return false;
        }
        if (std::fclose(offsets_.release()) != 0) {
            reporter_.ReportError(FormatMessage("Unable to write to SVCD temporary file %s.", offsetsFile_.Path().string()));
            return false;
        }
        if (!ScanOffsetsPass(streams_.video, outputPath_, output_.get(), offsetsFile_.Path(), reporter_)) return false;
    }
    if (std::fclose(output_.release()) != 0) {
        reporter_.ReportError(FormatMessage("Unable to write to program file %s.", outputPath_.string()));
        return false;
    }
    reporter_.ReportProgress(100);
    return true;
}

bool MuxSession::Run(const std::filesystem::path& output) {
    plan_ = PlanMultiplex(settings_, streams_);
    builder_.SetMuxRate(plan_.muxRate);
    if (!Open(output)) return false;

    const bool videoCd = format_ == kVideoCd;
    video_.payload = plan_.videoPayload;
    video_.bound = {kVideoStreamId, 1, static_cast<std::uint16_t>(settings_.videoBufferKib)};
    video_.buffer = BufferModel(std::int64_t{settings_.videoBufferKib} * 1024);
    const AudioStreamInfo* infos[2] = {&streams_.audio1, &streams_.audio2};
    StreamState* audios[2] = {&audio1_, &audio2_};
    const int kib[2] = {settings_.audio1BufferKib, settings_.audio2BufferKib};
    const double delays[2] = {static_cast<double>(settings_.audio1StartDelayMs),
                              static_cast<double>(settings_.audio2StartDelayMs)};
    const double scr0 = settings_.initialScrMs * kTicksPerMs;
    video_.offset = scr0 + settings_.videoStartDelayMs * kTicksPerMs;
    for (int i = 0; i < 2; ++i) {
        auto& audio = *audios[i];
        audio.ac3 = infos[i]->IsAc3();
        audio.payload = i == 0 ? plan_.audio1Payload : plan_.audio2Payload;
        audio.buffer = BufferModel(std::int64_t{kib[i]} * 1024);
        audio.frameTicks = AudioFrameTicks(*infos[i]);
        audio.offset = scr0 + delays[i] * kTicksPerMs;
        if (audio.ac3) {
            audio.bound = {kPrivateStream1Id, 1, static_cast<std::uint16_t>(kib[i])};
            audio.subStreamId = i == 1 && streams_.audio1.IsAc3() && audio1_.present ? 0x81 : 0x80;
        } else {
            audio.bound = {i == 0 ? kMpegAudio1StreamId : kMpegAudio2StreamId, 0,
                           static_cast<std::uint16_t>(kib[i] * 1024 / 128)};
        }
    }
    // A decoder buffer smaller than one packet could never take one: the multiplex would not end.
    for (const auto* stream : {&video_, &audio1_, &audio2_}) {
        if (stream->present && stream->buffer.Size() < static_cast<std::int64_t>(stream->payload)) {
            reporter_.ReportError("The decoder buffer of a stream is smaller than one packet.");
            return false;
        }
    }
    if ((video_.present && !ReadVideoUnit()) || (audio1_.present && !ReadAudioUnit(audio1_)) ||
        (audio2_.present && !ReadAudioUnit(audio2_)))
        return false;

    scr_ = scr0;
    slack_ = 0;
    packCounter_ = 0;
    systemHeaderPending_ = true;
    vcdHeaderPacksLeft_ = videoCd ? (video_.present && audio1_.present ? 2 : 1) : 0;
    const double totalUnits = static_cast<double>(streams_.videoUnitCount) * video_.present +
                              static_cast<double>(streams_.audio1UnitCount) * audio1_.present +
                              static_cast<double>(streams_.audio2UnitCount) * audio2_.present;
    const double step = plan_.scrStep;
    const bool skip = settings_.skipScrInsteadOfPadding != 0;
    int lastPercent = -1;
    bool first = true;
    while (AnyBytesLeft()) {
        if (totalUnits > 0) {
            const int percent = static_cast<int>(std::floor(unitsRead_ / totalUnits * 100.0));
            if (percent != lastPercent) reporter_.ReportProgress(lastPercent = percent);
        }
        if (format_ == kDvd && video_.hasUnit && video_.video.pictureType != kIPicture) navigationDue_ = true;
        const bool forcedAudio = videoCd && packCounter_ == 3 && audio1_.hasUnit;
        if (packCounter_ != 0 || !first) scr_ += step;
        first = false;
        if (skip && slack_ > 0) {
            const double n = std::floor(slack_ / step);
            slack_ = n >= 2 ? (n - 1) * step : 0;
        }
        double nextAudio[2];
        for (int i = 0; i < 2; ++i)
            nextAudio[i] = audios[i]->pts + (audios[i]->hasUnit ? 0.0 : audios[i]->frameTicks);
        const double nextVideo = video_.dts;
        if (skip && slack_ > 0) {
            double s = slack_;
            for (int i = 0; i < 2; ++i) {
                if (!audios[i]->present || !audios[i]->hasUnit) continue;
                const double limit = nextAudio[i] - kAudioLead;
                if (scr_ + s > limit) {
                    while (scr_ + s > limit && s > 0) s -= step;
                    s += step;
                }
            }
            if (s <= 0) {
                slack_ = 0;
            } else {
                scr_ += s;
                slack_ -= s;
            }
        }
        for (auto* stream : {&video_, &audio1_, &audio2_}) stream->buffer.Clean(scr_);

        const bool videoReady = video_.BytesLeft() != 0 &&
                                video_.buffer.Space() >= static_cast<std::int64_t>(video_.payload) &&
                                nextVideo - scr_ < kVideoLead;
        bool audioReady[2];
        for (int i = 0; i < 2; ++i) {
            auto& audio = *audios[i];
            audioReady[i] = audio.BytesLeft() != 0 && audio.buffer.Space() >= static_cast<std::int64_t>(audio.payload) &&
                            (nextAudio[i] - scr_ < kAudioLead || (scr_ > kAudioLead && !audio.released));
            if (audioReady[i]) audio.released = true;
        }

        bool written = true;
        if (!settings_.systemHeaderEveryPack && systemHeaderPending_) {
            if (format_ == kDvd) {
                builder_.BuildNavigationPack(scr_);
                systemHeaderPending_ = false;
                navigationDue_ = false;
            } else {
                WritePaddingPack();
            }
        } else if (audioReady[1]) {
            if (!WriteAudioPacket(audio2_)) return false;
        } else if (audioReady[0] || forcedAudio) {
            if (!WriteAudioPacket(audio1_)) return false;
        } else if (videoReady) {
            if (navigationDue_ && settings_.dvdNavigationPacks && video_.video.pictureType == kIPicture && !video_.started) {
                builder_.BuildNavigationPack(scr_);
                navigationDue_ = false;
            } else if (!WriteVideoPacket()) {
                return false;
            }
        } else if (!skip) {
            WritePaddingPack();
        } else {
            written = false;  // the clock moves on without a pack
        }
        if (written && !WriteSector()) return false;
    }
    return Finish();
}

}  // namespace

MuxPlan PlanMultiplex(const MuxSettings& settings, const ScannedStreams& streams) {
    MuxPlan plan;
    const int mask = streams.streamMask;
    const bool mpeg2 = IsMpeg2Format(settings.muxFormat);
    const double sector = settings.sectorSize;
    const int packets = std::max(1, settings.packetsPerPack);
    double payload = 0;
    if (settings.systemHeaderEveryPack) {
        payload = sector - (mpeg2 ? 57 : 51);
        for (const int bit : {kVideoStream, kAudio1Stream, kAudio2Stream})
            if (!(mask & bit)) payload += 3;
    } else {
        payload = mpeg2 ? sector - 14 - 22.0 * packets : sector - 12 - 18.0 * packets;
    }
    plan.videoPayload = static_cast<std::size_t>(std::max(0.0, payload / packets));
    const std::size_t audioBase = settings.muxFormat == kVideoCd ? plan.videoPayload - 15 : plan.videoPayload + 5;
    plan.audio1Payload = audioBase - (streams.audio1.IsAc3() ? 4 : 0);
    plan.audio2Payload = audioBase - (streams.audio2.IsAc3() ? 4 : 0);

    if (mask & kVideoStream) {
        const auto& v = streams.video;
        switch (settings.videoRateSource) {
            case 0: plan.videoByteRate = (v.bitRate != 0 ? v.bitRate : v.computedMaximumRate) * 50.0; break;
            case 1: plan.videoByteRate = v.computedAverageRate * 50.0; break;
            default: plan.videoByteRate = v.computedMaximumRate * 50.0; break;
        }
    }
    if (mask & kAudio1Stream) plan.audio1ByteRate = AudioByteRate(streams.audio1);
    if (mask & kAudio2Stream) plan.audio2ByteRate = AudioByteRate(streams.audio2);
    const double total = plan.videoByteRate + plan.audio1ByteRate + plan.audio2ByteRate;
    const double muxBytes = std::ceil(sector / static_cast<double>(plan.videoPayload) * total);
    plan.muxRate = static_cast<std::uint32_t>(std::ceil(muxBytes / 50.0));
    if (settings.fixedMuxRate != 0) plan.muxRate = static_cast<std::uint32_t>(settings.fixedMuxRate);
    // A stream without a measurable rate still needs a clock that moves.
    plan.muxRate = std::max<std::uint32_t>(plan.muxRate, 1);
    if (settings.muxFormat == kVideoCd && plan.muxRate == 3528)
        plan.packsPerSecond = 75;
    else
        plan.packsPerSecond = static_cast<std::uint32_t>(std::floor(plan.muxRate * 50.0 / sector));
    plan.packsPerSecond = std::max<std::uint32_t>(plan.packsPerSecond, 1);
    plan.scrStep = 27000000.0 / plan.packsPerSecond;
    return plan;
}

bool Multiplexer::Multiplex(const ScannedStreams& streams, const std::filesystem::path& output) {
    MuxSession session(settings_, reporter_, streams);
    return session.Run(output);
}

}  // namespace vantorm
