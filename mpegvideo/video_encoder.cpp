#include "mpegvideo/video_encoder.h"

#include <algorithm>
#include <new>
#include <string>

#include "mpegvideo/dct_type_choice.h"
#include "mpegvideo/field_dual_prime.h"
#include "mpegvideo/field_motion.h"
#include "mpegvideo/picture_writer.h"
#include "mpegvideo/prediction.h"
#include "mpegvideo/quantiser_matrix_loading.h"
#include "mpegvideo/sequence_headers.h"

namespace vantorm {
namespace {

constexpr int kUnboundedLastFrame = 16777215;

int TypeIndex(PictureType type) {
    return type == PictureType::I ? kIndexI : type == PictureType::P ? kIndexP : kIndexB;
}

// top_field_first and repeat_first_field of 3:2 pull-down, by display number modulo 4.
void PulldownFlags(int pulldown, int display, int& tff, int& rff) {
    static constexpr int kMode2[4][2] = {{1, 1}, {0, 0}, {0, 1}, {1, 0}};
    static constexpr int kMode1[4][2] = {{1, 0}, {1, 1}, {0, 0}, {0, 1}};
    const auto& row = (pulldown == 2 ? kMode2 : kMode1)[display % 4];
    tff = row[0];
    rff = row[1];
}

}  // namespace

VideoEncoder::VideoEncoder(Reporter& reporter) : reporter_(reporter), out_(reporter) {
    SetFrameRange(0, kUnboundedLastFrame);
}

VideoEncoder::~VideoEncoder() { ReleaseVideo(); }

void VideoEncoder::SetPictureSize(int horizontal_size, int vertical_size) {
    horizontalSize_ = horizontal_size;
    verticalSize_ = vertical_size;
}

void VideoEncoder::SetFrameRange(int first, int last) {
    firstFrame_ = first;
    frameCount_ = last - first + 1;
}

void VideoEncoder::MarkInputEnded() { inputEnded_ = true; }

int VideoEncoder::FrameCount() const {
    return inputEnded_ ? std::min(frameCount_, input_.FramesReceived()) : frameCount_;
}

bool VideoEncoder::StartVideo(const std::filesystem::path& outputPath) {
    ReleaseVideo();
    endedPool_.reset();
    failed_ = false;
    inputEnded_ = false;
    reencoding_ = false;
    if (!out_.OpenForWriting(outputPath)) return false;
    outputPath_ = outputPath;
    if (!LoadQuantiserMatrices(video_, reporter_, intraMatrix_, nonIntraMatrix_)) {
        ReleaseVideo();
        return false;
    }
    // Re-encoding keeps variable-bit-rate groups inside the configured rates. An MPEG-2 stream
    // without a maximum gets the measured one written into its headers at the end.
    const bool variable = video_.constant_bit_rate == 0;
    if (video_.IsMpeg1()) {
        reencoding_ = variable && (video_.max_bit_rate != 0 || video_.avg_bit_rate != 0 || video_.min_bit_rate != 0);
    } else if (variable && video_.max_bit_rate == 0) {
        if (!maxRateOffsets_.Create(reporter_)) {
            ReleaseVideo();
            return false;
        }
        reencoding_ = video_.avg_bit_rate != 0 || video_.min_bit_rate != 0;
    } else {
        reencoding_ = variable;
    }
    geometry_ = ComputeGeometry(video_, horizontalSize_, verticalSize_);
    routines_ = &SelectRoutines(processorClass_, video_.precise_arithmetic != 0);
    const VideoSyntax syntax = video_.IsMpeg1() ? VideoSyntax::Mpeg1 : VideoSyntax::Mpeg2;

    const char* failure = nullptr;
    std::string inputMessage;
    try {
        failure = "Cannot allocate memory for threads.";
        // Each parallel step shares out macroblock rows; with too few rows a thread the hand-over
        // and the waiting cost more than the rows gain, so small pictures use fewer threads: two
        // rows a thread for frame pictures (at constant bit rate the next picture's search and
        // transform run beside the in-order writing and want the threads; DVD and VideoCD on 15
        // cores measured a few per cent faster than with three or four), four for field pictures.
        const int rowsPerThread = video_.field_pictures ? 4 : 2;
        const int usefulThreads =
            std::clamp(std::min(threads_, geometry_.mb_height / rowsPerThread), 1, kMaxThreads);
        if (usefulThreads > 1) pool_ = std::make_unique<ThreadPool>(usefulThreads);
        failure = "Cannot allocate memory for new ref frame.";
        newReference_.Allocate(geometry_);
        failure = "Cannot allocate memory for old ref frame.";
        oldReference_.Allocate(geometry_);
        failure = "Cannot allocate memory for aux frame.";
        auxReference_.Allocate(geometry_);
        failure = "Cannot allocate memory for pred frame.";
        prediction_.Allocate(geometry_);
        // At constant bit rate with threads, the next picture's rows are prepared beside the
        // writing into stores of their own.
        if (pool_ != nullptr && video_.constant_bit_rate != 0 && !video_.field_pictures) {
            predictionAhead_.Allocate(geometry_);
        }
        failure = "Cannot allocate memory for mb info.";
        macroblocks_.assign(static_cast<std::size_t>(geometry_.Macroblocks()), MacroblockInfo{});
        failure = "Cannot allocate memory for blocks.";
        if (!coder_.Configure(geometry_, *routines_, intraMatrix_, nonIntraMatrix_, syntax, pool_.get())) throw std::bad_alloc();
        if (predictionAhead_.Plane(0) != nullptr && !coder_.AllocateAheadStore()) throw std::bad_alloc();
        if (reencoding_) {
            failure = "Cannot allocate memory for undo file buffer.";
            groupStart_.undoBuffer.assign(BitstreamWriter::kBufferSize, 0);
        }
        const char* item = "picture buffers";
        if (!input_.Allocate(video_, geometry_, *routines_, item, pool_.get())) {
            inputMessage = std::string("Could not allocate memory for ") + item + ".";
            failure = inputMessage.c_str();
            throw std::bad_alloc();
        }
        failure = "Cannot allocate memory for subsample images.";
        if (!motion_.Configure(video_, geometry_, *routines_)) throw std::bad_alloc();
        if (video_.field_pictures) {
            failure = "Cannot allocate memory for field pictures.";
            AllocateFieldPictures();
            if (!fieldCoder_.Configure(fieldGeometry_, *routines_, intraMatrix_, nonIntraMatrix_, syntax, pool_.get()) ||
                !fieldMotion_[0].Configure(video_, fieldGeometry_, *routines_) ||
                !fieldMotion_[1].Configure(video_, fieldGeometry_, *routines_))
                throw std::bad_alloc();
        }
    } catch (const std::bad_alloc&) {
        reporter_.ReportError(failure);
        ReleaseVideo();
        return false;
    }
    codedPictures_.clear();
    running_ = true;
    return true;
}

bool VideoEncoder::WriteSequenceHeaders() {
    AlignToByte(out_);
    if (maxRateOffsets_.IsOpen()) {
        // The byte offset of the bit_rate_value field of the header written next.
        const auto offset = static_cast<std::uint64_t>(out_.TotalBits() / 8) + 8;
        if (!maxRateOffsets_.Append(offset)) {
            reporter_.ReportError("Unable to write to temporary max bitrate file.");
            return false;
        }
    }
    WriteSequenceHeader(out_, video_, geometry_, intraMatrix_, nonIntraMatrix_);
    return true;
}

bool VideoEncoder::BeginVideo(const std::filesystem::path& outputPath) {
    if (!StartVideo(outputPath)) return false;
    rateControl_.Start(video_);
    if (!WriteSequenceHeaders()) {
        ReleaseVideo();
        return false;
    }
    picturesCoded_ = 0;
    if (reencoding_) {
        groups_.Start(video_);
        try {
            SaveGroupStart();
        } catch (const std::bad_alloc&) {
            reporter_.ReportError("Cannot allocate memory for new ref frame.");
            ReleaseVideo();
            return false;
        }
    }
    return true;
}

bool VideoEncoder::QueueFrame(const std::uint8_t* frame, FrameRowOrder order) {
    if (!running_) return false;
    return input_.QueueFrame(frame, order);
}

bool VideoEncoder::QueueFrame(FrameBytes& frame, FrameRowOrder order) {
    if (!running_) return false;
    return input_.QueueFrame(frame, order);
}

bool VideoEncoder::CodeNextPicture() {
    const int frameCount = FrameCount();
    if (!running_ || picturesCoded_ >= frameCount) return false;
    const int n = video_.gop_length, m = video_.ip_distance;
    PicturePlan plan = PlanPicture(picturesCoded_, frameCount, n, m);
    if (reencoding_ && plan.startsGroup && picturesCoded_ > groupStart_.picturesCoded) {
        DecideGroup();
        plan = PlanPicture(picturesCoded_, frameCount, n, m);
    }
    if (!input_.CanGetFrame(plan.frame)) return false;
    if (!CodePicture(plan)) {
        failed_ = true;
        ReleaseVideo();
        return false;
    }
    ++picturesCoded_;
    return true;
}

PictureHeaderValues VideoEncoder::HeaderOf(const PicturePlan& plan) const {
    const int typeIndex = TypeIndex(plan.type);
    PictureHeaderValues header;
    header.temporal_reference = plan.temporal_reference;
    header.picture_coding_type = static_cast<int>(plan.type);
    const MotionEntry& entry = video_.motion[static_cast<std::size_t>(plan.motionEntry)];
    if (plan.type != PictureType::I) {
        header.f_code[0][0] = entry.forward_hor_f_code;
        header.f_code[0][1] = entry.forward_vert_f_code;
    }
    if (plan.type == PictureType::B) {
        header.f_code[1][0] = entry.backward_hor_f_code;
        header.f_code[1][1] = entry.backward_vert_f_code;
    }
    if (video_.pulldown == 1 || video_.pulldown == 2) {
        PulldownFlags(video_.pulldown, plan.frame, header.top_field_first, header.repeat_first_field);
        header.progressive_frame = 1;
    } else {
        header.top_field_first = video_.top_field_first;
        header.repeat_first_field = video_.repeat_first_field;
        header.progressive_frame = video_.progressive_frame;
    }
    header.frame_pred_frame_dct = video_.frame_pred_frame_dct[typeIndex];
    header.q_scale_type = video_.q_scale_type[typeIndex];
    header.intra_vlc_format = video_.intra_vlc_format[typeIndex];
    header.alternate_scan = video_.alternate_scan[typeIndex];
    return header;
}

bool VideoEncoder::CodePicture(const PicturePlan& plan) {
    const bool constantBitRate = video_.constant_bit_rate != 0;
    const bool reference = plan.type != PictureType::B;
    if (reference) {
        std::swap(oldReference_, newReference_);
        std::swap(oldSource_, newSource_);
    }
    const Picture*& sourceFrame = reference ? newSource_ : auxSource_;
    Picture& reconstruction = reference ? newReference_ : auxReference_;
    sourceFrame = input_.GetFrame(plan.frame);
    if (sourceFrame == nullptr) return false;
    const Picture& source = *sourceFrame;
    // Frames waiting in the input ring are converted while pictures are coded, each by a worker
    // of its own, while the picture's steps go on with the other threads: beside the in-order
    // writing, where it leaves workers free, else from the start. A conversion may outlast the
    // picture: the input waits for it where the frame is taken.
    const auto startConversions = [&] {
        if (pool_ != nullptr)
            for (int k = 0; k < input_.QueuedFrames(); ++k)
                if (const int frame = input_.StartConversion(k); frame >= 0)
                    pool_->StartBackground([this, frame] { input_.ConvertStarted(frame); });
    };
    // Variable bit rate with a slice per row: with threads, each row's slice is written in the
    // rows' pass, and the writing after it only joins them.
    const bool rowsAhead = pool_ != nullptr && PictureWriter::RowsIndependent(video_);
    if (rowsAhead || video_.field_pictures) startConversions();

    if (plan.startsGroup) {
        if (picturesCoded_ > 0 && !WriteSequenceHeaders()) return false;
        WriteGroupHeader(out_, video_, plan.groupFirstFrame, plan.closedGop);
        if (constantBitRate) rateControl_.StartGroup(plan.np, plan.nb);
    }

    PictureHeaderValues header = HeaderOf(plan);
    const MotionEntry& entry = video_.motion[static_cast<std::size_t>(plan.motionEntry)];
    if (video_.field_pictures) return CodeFieldPictures(plan, header, source, reconstruction);

    MotionPictures pictures;
    pictures.current = &source;
    pictures.oldSource = oldSource_;
    pictures.oldReference = &oldReference_;
    pictures.newSource = newSource_;
    pictures.newReference = &newReference_;
    ThreadPool* pool = pool_.get();
    // Interlaced P and B pictures leave the intra and no-motion decisions to the choice among
    // frame, field and dual-prime prediction, which makes them on the prediction it chose.
    const bool interlacedChoice = header.frame_pred_frame_dct == 0 && plan.type != PictureType::I;
    // A search made beside the writing of the picture before serves if it was made for this plan.
    const bool searchedAhead = ahead_.valid && ahead_.plan.type == plan.type && ahead_.plan.frame == plan.frame &&
                               ahead_.plan.motionEntry == plan.motionEntry && !interlacedChoice;
    if (ahead_.valid && !searchedAhead) motion_ = ahead_.before;
    // The rows' prediction and transform made there too, into the second stores.
    const bool preparedAhead = searchedAhead && ahead_.prepared;
    ahead_.valid = false;
    const int search = motion_.PictureSearched();
    lateRows_.clear();
    if (searchedAhead) {
        std::swap(macroblocks_, ahead_.macroblocks);
        if (preparedAhead)
            for (int row = 0; row < geometry_.mb_height; ++row)
                if (aheadRowsLate_[static_cast<std::size_t>(row)].load(std::memory_order_relaxed)) lateRows_.push_back(row);
        if (lateRows_.empty()) motion_.EndPicture();
    } else {
        motion_.EstimatePicture(plan.type, pictures, entry, macroblocks_, pool, !interlacedChoice);
    }
    // The rows left by the search ahead: refined and prepared beside this picture's writing, which
    // waits for each (its f_codes are then those the full-pel winners lead to, where they decide
    // them), else here first.
    const auto prepareLateRow = [&](int k, int worker) {
        const int row = lateRows_[static_cast<std::size_t>(k)];
        motion_.RefineRow(plan.type, pictures, entry, macroblocks_, true, row, worker, search);
        PrepareRows(source, &oldReference_, &newReference_, header, macroblocks_, prediction_, false, row, row + 1);
        rowsReady_[static_cast<std::size_t>(row / 64)].fetch_or(std::uint64_t{1} << (row % 64),
                                                                std::memory_order_release);
    };
    if (!lateRows_.empty()) {
        // Every row is ready for the writing but the late ones, which set their bits when done.
        const std::size_t words = static_cast<std::size_t>(geometry_.mb_height + 63) / 64;
        if (rowsReady_.size() != words) rowsReady_ = std::vector<std::atomic<std::uint64_t>>(words);
        for (auto& ready : rowsReady_) ready.store(~std::uint64_t{0}, std::memory_order_relaxed);
        for (const int row : lateRows_)
            rowsReady_[static_cast<std::size_t>(row / 64)].fetch_and(~(std::uint64_t{1} << (row % 64)),
                                                                     std::memory_order_relaxed);
    }
    bool fCodesPredicted = false;
    if (preparedAhead) {
        std::swap(prediction_, predictionAhead_);
        coder_.TakeAheadTransform();
    }
    if (!lateRows_.empty()) {
        const bool besideWriting = pool != nullptr && pool->Threads() > 1;
        if (besideWriting) {
            motion_.PredictFCodes(plan.type, search, pictures, entry, lateRows_, header.f_code);
            fCodesPredicted = motion_.Hierarchical();
        } else {
            ParallelFor(pool, static_cast<int>(lateRows_.size()), [&](int first, int end, int worker) {
                for (int k = first; k < end; ++k) prepareLateRow(k, worker);
            });
            lateRows_.clear();
            motion_.EndPicture(search);
        }
    }
    if (motion_.Hierarchical() && !fCodesPredicted) motion_.AdjustFCodes(plan.type, header.f_code);
    if (video_.IsMpeg1()) {
        // MPEG-1 has one f_code per direction for both components.
        for (auto& direction : header.f_code) direction[0] = direction[1] = std::max(direction[0], direction[1]);
    }

    if (interlacedChoice) {
        FramePictureChoice choice;
        choice.type = plan.type;
        choice.fCodes = header.f_code;
        choice.dualPrime = plan.type == PictureType::P && video_.ip_distance == 1;
        choice.topFieldFirst = header.top_field_first != 0;
        choice.rules = motion_.DecisionRules(plan.type);
        ChooseFramePictureModes(geometry_, source, &oldReference_, &newReference_, choice, macroblocks_, pool,
                                *routines_);
    }
    // Prediction, DCT type, transform and (at constant bit rate) activity of each macroblock row
    // in one pass: each row's steps need only that row's records. At variable bit rate every
    // macroblock takes the picture's scale, so with threads the rows are quantised and rebuilt
    // in the same pass, and, where every row is a slice of its own, written too, each into a
    // buffer of its own; the writing after the pass then only joins them.
    const bool quantiseAhead = pool != nullptr && !constantBitRate;
    // A B picture predicts no other: its reconstruction is needed only when asked for.
    const bool rebuild = reference || keepEveryReconstruction_;
    const int fixedMquant = QuantiserScaleValue(CurrentQuantiser(), header.q_scale_type);
    if (rowsAhead) {
        rowBits_.resize(static_cast<std::size_t>(geometry_.mb_height));
        rowWritten_.assign(static_cast<std::size_t>(geometry_.mb_height), 0);
    }
    if (!preparedAhead || quantiseAhead || rowsAhead) {
        ParallelFor(pool, geometry_.mb_height, [&](int first, int end, int) {
            if (!preparedAhead)
                PrepareRows(source, &oldReference_, &newReference_, header, macroblocks_, prediction_, false, first, end);
            if (quantiseAhead)
                coder_.QuantiseAndReconstructAhead(macroblocks_, first, end, fixedMquant, header.q_scale_type,
                                                   video_.intra_dc_precision, prediction_,
                                                   rebuild ? &reconstruction : nullptr);
            if (rowsAhead) WriteRowsAhead(header, first, end, fixedMquant);
        });
    }
    if (constantBitRate) rateControl_.StartPicture(plan.type, out_.TotalBits());

    const double pictureStart = out_.TotalBits();
    WritePictureStartCode(out_);
    if (constantBitRate) {
        PictureTiming timing{plan.type, header.top_field_first != 0, header.repeat_first_field != 0};
        const int delay = rateControl_.ComputeVbvDelay(timing, out_.TotalBits());
        if (!video_.fixed_vbv_delay) header.vbv_delay = delay;
    }
    WritePictureHeaderBody(out_, video_, header);

    const int firstMquant =
        constantBitRate ? rateControl_.PictureQuantiser(header.q_scale_type != 0) : fixedMquant;
    if (rowsAhead) {
        if (!JoinRowsAhead(header, fixedMquant)) return false;
    } else {
        // Quantising and writing run in macroblock order, as the rate control follows the bits
        // written; the rows written are rebuilt meanwhile.
        BesideWork beside = StartSearchAhead(plan);
        const std::atomic<std::uint64_t>* rowsReady = nullptr;
        if (!lateRows_.empty()) {
            // The late rows come first among the beside work: the writing waits for them.
            rowsReady = rowsReady_.data();
            const int late = static_cast<int>(lateRows_.size());
            BesideWork ahead = std::move(beside);
            beside.items = late + ahead.items;
            beside.itemsAwaitRows = ahead.itemsAwaitRows;
            if (ahead.rowsNeeded)
                beside.rowsNeeded = [late, needed = ahead.rowsNeeded](int item) {
                    return item < late ? 0 : needed(item - late);
                };
            beside.run = [late, &prepareLateRow, next = std::move(ahead.run)](int item, int worker) {
                if (item < late)
                    prepareLateRow(item, worker);
                else
                    next(item - late, worker);
            };
        }
        startConversions();
        PictureWriter writer(out_, reporter_, video_, geometry_, &pictureBits_);
        const auto write = [&] {
            return writer.WriteSlices(header, macroblocks_, coder_, constantBitRate ? &rateControl_ : nullptr,
                                      firstMquant, rowsReady);
        };
        if (!coder_.WriteAndReconstruct(write, prediction_, video_.intra_dc_precision, reconstruction, pool,
                                        macroblocks_, beside, quantiseAhead || !rebuild))
            return false;
        if (!lateRows_.empty()) {
            motion_.EndPicture(search);
            if (fCodesPredicted) {
                PictureFCodes found = {{header.f_code[0][0], header.f_code[0][1]}, {header.f_code[1][0], header.f_code[1][1]}};
                motion_.AdjustFCodes(plan.type, found);
                for (int d = 0; d < 2; ++d)
                    for (int c = 0; c < 2; ++c)
                        if (found[d][c] != header.f_code[d][c]) {
                            reporter_.ReportError("The picture's f_codes changed after its motion search.");
                            return false;
                        }
            }
        }
    }
    if (constantBitRate) rateControl_.EndPicture(out_, plan.type, geometry_.Macroblocks());
    rateControl_.MeasureFrame(out_.TotalBits());

    if (out_.WriteError()) {
        reporter_.ReportError("Unable to write to video stream.");
        return false;
    }
    lastType_ = plan.type;
    codedPictures_.push_back({plan.type, plan.frame, plan.temporal_reference, header.vbv_delay,
                              out_.TotalBits() - pictureStart, DualPrimeMacroblocks(macroblocks_)});
    return true;
}

void VideoEncoder::PrepareRows(const Picture& source, const Picture* forward, const Picture* backward,
                               const PictureHeaderValues& header, std::vector<MacroblockInfo>& macroblocks,
                               Picture& prediction, bool ahead, int firstRow, int endRow) {
    PredictRows(geometry_, macroblocks, forward, backward, header.top_field_first != 0, prediction, firstRow, endRow);
    ChooseDctTypeRows(geometry_, source, prediction, header.frame_pred_frame_dct == 0, macroblocks, firstRow, endRow);
    if (ahead)
        coder_.TransformRowsAhead(source, prediction, macroblocks, firstRow, endRow);
    else
        coder_.TransformRows(source, prediction, macroblocks, firstRow, endRow);
    if (video_.constant_bit_rate != 0)
        ComputeActivitiesRows(geometry_, source, !video_.progressive_sequence, macroblocks, firstRow, endRow);
}

BesideWork VideoEncoder::StartSearchAhead(const PicturePlan& current) {
    ahead_.valid = false;
    if (pool_ == nullptr || video_.constant_bit_rate == 0 || video_.field_pictures || reencoding_) return {};
    const int next = picturesCoded_ + 1;
    const int frameCount = FrameCount();
    if (next >= frameCount) return {};
    const PicturePlan plan = PlanPicture(next, frameCount, video_.gop_length, video_.ip_distance);
    // The interlaced choice needs the whole picture's vectors after the search.
    if (plan.type != PictureType::I && video_.frame_pred_frame_dct[TypeIndex(plan.type)] == 0) return {};
    // The frame is looked at, not taken: the frames the input accepts meanwhile, and so when the
    // end of the input is known, stay as they are without the search ahead.
    // Its conversion, where it is not done, runs on a worker, and the search's first items wait
    // for it.
    const std::atomic<bool>* sourceReady = nullptr;
    const Picture* source = input_.PeekFrameBegun(plan.frame, sourceReady);
    if (source == nullptr) return {};
    ahead_.before = motion_;
    ahead_.plan = plan;
    // The references the next picture will have: a P picture's is the newer one of now (the
    // picture swaps them when its coding starts), a B picture's are those of now.
    MotionPictures& pictures = ahead_.pictures;
    pictures = MotionPictures{};
    pictures.current = source;
    if (plan.type == PictureType::P) {
        pictures.oldSource = newSource_;
        pictures.oldReference = &newReference_;
    } else {
        pictures.oldSource = oldSource_;
        pictures.oldReference = &oldReference_;
        pictures.newSource = newSource_;
        pictures.newReference = &newReference_;
    }
    ahead_.macroblocks.resize(macroblocks_.size());
    ahead_.valid = true;
    // Each row's prediction and transform follow its search, into the second prediction and
    // coefficient stores: the picture being written uses the first ones meanwhile. The
    // references as the next picture names them once its coding has swapped them.
    ahead_.prepared = predictionAhead_.Plane(0) != nullptr;
    const bool nextIsReference = plan.type != PictureType::B;
    ahead_.forward = nextIsReference ? &newReference_ : &oldReference_;
    ahead_.backward = nextIsReference ? &oldReference_ : &newReference_;
    ahead_.header = HeaderOf(plan);
    const MotionEntry& entry = video_.motion[static_cast<std::size_t>(plan.motionEntry)];
    // Items 0 .. bands - 1 begin the search (the reduced images and the search's patience, a band
    // each, the last to end finishing it); then one item per row makes the row's full-pel
    // searches, which read the source pictures only, once the search has begun; then one per row
    // refines its row and goes on with its prediction and transform. After a B picture, which no
    // picture predicts from, every row can be refined at once; after a reference picture, a row
    // is refined once the rows of its reconstruction that its winners lead to are rebuilt (at
    // most those the search's reach allows, which place the item among the rebuilding).
    const int rows = geometry_.mb_height;
    const int bands = std::max(1, motion_.BeginBands());
    std::function<int(int)> rowsNeeded;
    if (current.type != PictureType::B) {
        const int reach = motion_.ReferenceRowsReach(entry);
        rowsNeeded = [reach, first = bands + rows](int item) {
            return item < first ? 0 : (16 * (item - first) + reach + 15) / 16;
        };
    }
    aheadBegun_.store(false);
    aheadBandsDone_.store(0);
    if (aheadRowsSearched_.size() != static_cast<std::size_t>(rows))
        aheadRowsSearched_ = std::vector<std::atomic<bool>>(static_cast<std::size_t>(rows));
    for (auto& searched : aheadRowsSearched_) searched.store(false, std::memory_order_relaxed);
    if (aheadRowsLate_.size() != static_cast<std::size_t>(rows))
        aheadRowsLate_ = std::vector<std::atomic<bool>>(static_cast<std::size_t>(rows));
    for (auto& late : aheadRowsLate_) late.store(false, std::memory_order_relaxed);
    const bool gated = current.type != PictureType::B;
    BesideWork work{bands + 2 * rows,
                    [this, &entry, rows, bands, gated, sourceReady](int item, int worker) {
                        const PictureType type = ahead_.plan.type;
                        if (item < bands) {
                            if (sourceReady != nullptr) {
                                SpinWait converting;
                                while (!sourceReady->load(std::memory_order_acquire)) converting.Pause();
                            }
                            motion_.BeginPictureBand(*ahead_.pictures.current, item);
                            if (aheadBandsDone_.fetch_add(1, std::memory_order_acq_rel) + 1 == bands) {
                                motion_.EndBeginPicture(type, pool_->Threads());
                                aheadBegun_.store(true, std::memory_order_release);
                            }
                            return;
                        }
                        SpinWait wait;
                        if (item < bands + rows) {
                            while (!aheadBegun_.load(std::memory_order_acquire)) wait.Pause();
                            motion_.SearchRowFullPel(type, ahead_.pictures, entry, item - bands);
                            aheadRowsSearched_[static_cast<std::size_t>(item - bands)].store(
                                true, std::memory_order_release);
                            return;
                        }
                        const int row = item - bands - rows;
                        while (!aheadRowsSearched_[static_cast<std::size_t>(row)].load(std::memory_order_acquire))
                            wait.Pause();
                        const int needed = gated ? motion_.ReferenceRowsRead(type, row) : 0;
                        if (ahead_.prepared) {
                            if (!coder_.AwaitRebuiltRowsUnlessLate(needed, kLateRows)) {
                                aheadRowsLate_[static_cast<std::size_t>(row)].store(true, std::memory_order_relaxed);
                                return;
                            }
                        } else if (gated && !coder_.AwaitRebuiltRows(needed)) {
                            return;
                        }
                        motion_.RefineRow(type, ahead_.pictures, entry, ahead_.macroblocks, true, row, worker);
                        if (ahead_.prepared)
                            PrepareRows(*ahead_.pictures.current, ahead_.forward, ahead_.backward, ahead_.header,
                                        ahead_.macroblocks, predictionAhead_, true, row, row + 1);
                    },
                    rowsNeeded};
    work.itemsAwaitRows = true;
    return work;
}

void VideoEncoder::WriteRowsAhead(const PictureHeaderValues& header, int firstRow, int endRow, int mquant) {
    // A failure is reported when the rows are joined, in the order of the stream.
    Reporter silent;
    for (int row = firstRow; row < endRow; ++row) {
        BitBuffer& bits = rowBits_[static_cast<std::size_t>(row)];
        bits.Clear();
        PictureWriter writer(bits, silent, video_, geometry_);
        rowWritten_[static_cast<std::size_t>(row)] = writer.WriteSliceOfRow(header, macroblocks_, coder_, row, mquant);
    }
}

bool VideoEncoder::JoinRowsAhead(const PictureHeaderValues& header, int mquant) {
    for (int row = 0; row < geometry_.mb_height; ++row) {
        BitBuffer& bits = rowBits_[static_cast<std::size_t>(row)];
        if (!rowWritten_[static_cast<std::size_t>(row)]) {
            // Written again on this thread, for the message of the first failure in the stream.
            bits.Clear();
            PictureWriter writer(bits, reporter_, video_, geometry_);
            writer.WriteSliceOfRow(header, macroblocks_, coder_, row, mquant);
            AlignToByte(out_);
            bits.AppendTo(out_);
            return false;
        }
        AlignToByte(out_);
        bits.AppendTo(out_);
    }
    return true;
}

bool VideoEncoder::EndVideo() {
    if (!running_) return !failed_;
    if (pool_ != nullptr) pool_->LetWorkersGo();
    endedPool_ = std::move(pool_);
    if (video_.write_sequence_end) WriteSequenceEnd(out_);
    bool written = !out_.WriteError();
    const double peakBits = rateControl_.MeasuredPeakBits(out_.TotalBits());
    out_.CloseWriter();
    if (!written) reporter_.ReportError("Unable to write to video stream.");
    if (written && maxRateOffsets_.IsOpen())
        written = maxRateOffsets_.Embed(outputPath_, MeasuredBitRateValue(peakBits), video_.vbv_buffer_size, reporter_);
    ReleaseVideo();
    return written;
}

void VideoEncoder::ReleaseVideo() {
    out_.CloseWriter();
    // The input's conversions still running end before its buffers go.
    if (pool_ != nullptr) pool_->WaitBackground();
    input_.Release();
    newSource_ = oldSource_ = auxSource_ = nullptr;
    for (Picture* picture : {&newReference_, &oldReference_, &auxReference_,
                             &prediction_, &predictionAhead_, &fieldSource_, &fieldPrediction_, &fieldReconstruction_, &fieldForwardSource_,
             &fieldForwardReference_, &fieldBackwardSource_, &fieldBackwardReference_, &fieldForwardOpposite_,
             &fieldBackwardOpposite_})
        *picture = Picture{};
    macroblocks_ = {};
    fieldMacroblocks_ = {};
    ahead_ = SearchAhead{};
    maxRateOffsets_.Close();
    groupStart_ = GroupSnapshot{};
    pool_.reset();
    running_ = false;
}

}  // namespace vantorm
