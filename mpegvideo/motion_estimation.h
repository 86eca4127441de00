#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "mpegvideo/macroblock_info.h"
#include "mpegvideo/mode_decision.h"
#include "mpegvideo/picture_order.h"
#include "mpegvideo/picture_scratch.h"
#include "mpegvideo/routine_table.h"
#include "mpegvideo/thread_pool.h"
#include "mpegvideo/video_geometry.h"
#include "mpegvideo/video_parameters.h"

namespace vantorm {

// The pictures one motion estimation works on. The full-pel search runs on the source versions of
// the references, the half-pel refinement and every decision measure on the reconstructed ones.
struct MotionPictures {
    const Picture* current = nullptr;      // source of the picture being coded
    const Picture* oldSource = nullptr;    // forward reference, source
    const Picture* oldReference = nullptr; // forward reference, reconstructed
    const Picture* newSource = nullptr;    // backward reference (B pictures), source
    const Picture* newReference = nullptr; // backward reference, reconstructed
};

// f_codes of a picture: [forward/backward][horizontal/vertical].
using PictureFCodes = int[2][2];

// Motion search and macroblock mode decision for pictures with frame prediction (a field picture
// is searched as a picture of its own, against one reference field per direction): a fixed
// window search (motion_search <= 7) or a hierarchical search over 4:1 reduced images, each with
// half-pel refinement, followed by the intra and no-motion decisions.
class MotionEstimator {
public:
    bool Configure(const VideoParameters& video, const VideoGeometry& geometry, const RoutineTable& routines);

    // Fills the macroblock records of one picture. entry holds the search windows of fixed mode.
    // With a pool the macroblock rows are shared among its threads; the records are the same.
    // Without decideModes the intra and no-motion decisions are left to the interlaced choice
    // that follows: every macroblock of a P or B picture keeps the frame prediction the searches
    // chose (by SSE), var its SSE, and B macroblocks hold both the forward and the backward vector.
    void EstimatePicture(PictureType type, const MotionPictures& pictures, const MotionEntry& entry,
                         std::vector<MacroblockInfo>& macroblocks, ThreadPool* pool = nullptr,
                         bool decideModes = true);
    // EstimatePicture in steps, for callers that go on with each row's next steps while its
    // reference areas are still in cache: BeginPicture once, then EstimateRows for every
    // macroblock row exactly once (in any order, on any of the pool's workers, worker being the
    // pool's number of the calling thread), then EndPicture. The records are EstimatePicture's.
    // workers: how many threads will call EstimateRows, when not the pool's (BeginPicture run
    // without a pool, by one of the pool's threads).
    void BeginPicture(PictureType type, const Picture& current, ThreadPool* pool, int workers = 0);
    // BeginPicture in steps: BeginPictureBand for every band 0 .. BeginBands() - 1 (in any order,
    // on any threads), then EndBeginPicture.
    int BeginBands() const;
    void BeginPictureBand(const Picture& current, int band);
    void EndBeginPicture(PictureType type, int workers);
    void EstimateRows(PictureType type, const MotionPictures& pictures, const MotionEntry& entry,
                      std::vector<MacroblockInfo>& macroblocks, bool decideModes, int firstRow, int endRow,
                      int worker);
    // EstimateRows of one row in two steps: the full-pel searches, which read the source pictures
    // only, and then (on any thread, once the reconstructed references are there as far as
    // ReferenceRowsRead says) the half-pel refinements and the decisions.
    void SearchRowFullPel(PictureType type, const MotionPictures& pictures, const MotionEntry& entry, int row);
    void RefineRow(PictureType type, const MotionPictures& pictures, const MotionEntry& entry,
                   std::vector<MacroblockInfo>& macroblocks, bool decideModes, int row, int worker) {
        RefineRow(type, pictures, entry, macroblocks, decideModes, row, worker, searching_);
    }
    // Each picture's search keeps its own tables, two in turn: the picture search names the one
    // of the picture last begun (EndBeginPicture), whose rows may still be refined, and ended,
    // while the next picture's search begins and runs.
    int PictureSearched() const { return searching_; }
    void RefineRow(PictureType type, const MotionPictures& pictures, const MotionEntry& entry,
                   std::vector<MacroblockInfo>& macroblocks, bool decideModes, int row, int worker, int search);
    // After SearchRowFullPel: the macroblock rows of the reconstructed references, from the top,
    // that RefineRow and the row's prediction read (at most 16 row + ReferenceRowsReach lines).
    int ReferenceRowsRead(PictureType type, int row) const;
    void EndPicture() { EndPicture(searching_); }
    void EndPicture(int search);
    // The rules of the intra and no-motion decisions of a picture of the given type.
    ModeDecisionRules DecisionRules(PictureType type) const { return {hierarchical_, type == PictureType::P}; }

    // Hierarchical mode: the picture's f_codes from the largest vectors its searches found.
    void AdjustFCodes(PictureType type, PictureFCodes fCodes) const;
    // Hierarchical mode, once every row's full-pel searches of the picture search are done and all
    // its rows but pendingRows refined, with the references complete: AdjustFCodes's f_codes, as
    // they will be once the pending rows are refined too. A refinement moves a full-pel winner by
    // at most half a pel, so that a vector component of m whole pels ends as m or m - 1: where
    // the two take different f_codes, the winners at m are refined here to see.
    void PredictFCodes(PictureType type, int search, const MotionPictures& pictures, const MotionEntry& entry,
                       const std::vector<int>& pendingRows, PictureFCodes fCodes) const;
    bool Hierarchical() const { return hierarchical_; }
    // The reconstructed reference rows that the search of the macroblock row reads lie above
    // 16 row + this (the vertical search range, the block and its half-pel step).
    int ReferenceRowsReach(const MotionEntry& entry) const;

    // Result of one block search: half-pel position relative to the block, and its SAD.
    struct Vector {
        int x = 0, y = 0;
        int sad = 0;
    };
    struct Bounds {
        int xMin, xMax, yMin, yMax;
    };
    // Spiral full-pel search on the source reference around (cx, cy) with radius R within bounds,
    // then half-pel refinement on the reconstructed reference. (x0, y0) is the block position.
    Vector SearchBlock(const std::uint8_t* sourceReference, const std::uint8_t* reconstructedReference,
                       const std::uint8_t* current, int x0, int y0, int cx, int cy, int radius,
                       const Bounds& bounds) const;
    // SearchBlock's two steps: the full-pel winner, and its half-pel refinement.
    struct FullPel {
        int x = 0, y = 0;  // position of the winner's corner
    };
    FullPel SearchFullPel(const std::uint8_t* sourceReference, const std::uint8_t* current, int x0, int y0, int cx,
                          int cy, int radius, const Bounds& bounds) const;
    Vector RefineHalfPel(const std::uint8_t* reconstructedReference, const std::uint8_t* current, int x0, int y0,
                         FullPel winner, const Bounds& bounds) const;

private:
    // Largest whole-pel vector components found, per direction.
    struct LargestVectors {
        int x[2] = {0, 0};
        int y[2] = {0, 0};
    };
    static void Merge(LargestVectors& into, const LargestVectors& part);
    // What one picture's search writes and its refinement reads.
    struct PictureSearch {
        PictureScratch<int> tableX[2], tableY[2];  // full-pel centres per macroblock, forward/backward
        PictureScratch<FullPel> fullPel[2];        // full-pel winners per macroblock, forward/backward
        std::vector<LargestVectors> workerLargest; // of the refinements, per worker
        PictureScratch<LargestVectors> rowOffsets; // whole-pel offsets of the full-pel winners, per row
    };

    // The reduced searches (both directions of a B picture) of the macroblock rows firstRow ..
    // endRow - 1.
    void ReducedSearchRows(PictureType type, PictureSearch& search, int firstRow, int endRow);
    // The reduced search of the macroblock rows firstRow .. endRow - 1.
    void ReducedSearchDirection(const std::vector<std::uint8_t>& current, const std::vector<std::uint8_t>& reference,
                                int radius, std::vector<int>& tableX, std::vector<int>& tableY, int firstRow,
                                int endRow) const;
    // The search bounds of one macroblock in one direction, with the centre and radius of its
    // full-pel search.
    Bounds DirectionBounds(const PictureSearch& search, int direction, int mbIndex, int x0, int y0,
                           const MotionEntry& entry, int& cx, int& cy, int& radius) const;
    // Searches one macroblock in one direction: the full-pel winner on the source reference,
    // then its refinement on the reconstructed one; in hierarchical mode the result enters largest.
    FullPel SearchDirectionFullPel(const PictureSearch& search, int direction, const Picture& source,
                                   const Picture& current, int mbIndex, int x0, int y0, const MotionEntry& entry) const;
    Vector RefineDirection(const PictureSearch& search, int direction, const Picture& reconstructed,
                           const Picture& current, int mbIndex, int x0, int y0, const MotionEntry& entry,
                           LargestVectors& largest) const;
    // Motion search and mode decision of one macroblock, in the two steps.
    void SearchMacroblockFullPel(PictureType type, const MotionPictures& pictures, const MotionEntry& entry, int row,
                                 int col, PictureSearch& search);
    void RefineMacroblock(const PictureSearch& search, PictureType type, const MotionPictures& pictures,
                          const MotionEntry& entry, int row, int col, bool decideModes, MacroblockInfo& mb,
                          LargestVectors& largest) const;

    VideoParameters video_;
    VideoGeometry geometry_;
    const RoutineTable* routines_ = nullptr;
    bool hierarchical_ = false;
    int reachX_[2] = {0, 0};  // largest full-pel offsets the f_code limits allow, per direction
    int reachY_[2] = {0, 0};

    int reducedWidth_ = 0, reducedHeight_ = 0;
    std::vector<std::uint8_t> reducedNewer_, reducedOlder_;
    PictureScratch<std::uint8_t> reducedCurrent_;  // the picture being estimated, reduced
    int patience_ = 1;
    struct BandSums {
        long long samples = 0, squares = 0;
    };
    static constexpr int kBeginBands = 6;
    std::array<BandSums, kBeginBands> bandSums_{};  // of BeginPictureBand, per band
    std::array<PictureSearch, 2> searches_;
    int searching_ = 0;       // the search of the picture last begun
    LargestVectors largest_;  // of the picture last ended
};

}  // namespace vantorm
