#pragma once

#include <cstdint>
#include <vector>

#include "mpegvideo/chroma_filters.h"
#include "mpegvideo/colour_conversion.h"
#include "mpegvideo/routine_table.h"
#include "mpegvideo/thread_pool.h"
#include "mpegvideo/video_geometry.h"
#include "mpegvideo/video_parameters.h"

namespace vantorm {

// Row order of a pushed 32-bit frame.
enum class FrameRowOrder { BottomRowFirst, TopRowFirst };

// Converts BGRA frames of horizontal_size x vertical_size pixels into pictures of the coded size
// and chroma format: the colour conversion, the extension of the picture to the coded area by
// repeating its last column and row, and the chroma filters. Each picture row is converted and
// halved horizontally at once, out of one row of full-resolution chroma, and the vertical
// filter follows a few rows behind, so that the chroma stays in the cache.
class FrameConversion {
public:
    // The buffers one conversion works in: a row of full-resolution chroma for each of its
    // threads and, for 4:2:0, the picture rows halved horizontally.
    struct Scratch {
        struct Rows {
            ChromaRow cb, cr;
        };
        std::vector<Rows> rows;
        std::vector<std::uint8_t> halfCb, halfCr;
    };

    void Configure(const VideoParameters& video, const VideoGeometry& geometry, const RoutineTable& routines);
    // Sizes scratch for conversions on up to threads threads; false when memory runs out
    // (failedItem names what failed).
    bool AllocateScratch(Scratch& scratch, int threads, const char*& failedItem) const;

    // Converts frame into picture, with the pool's threads (null: on the calling thread alone, in
    // bands of rows). With grey set the chroma planes are left as they are. Conversions with
    // scratch and pictures of their own may run at once.
    void Convert(const std::uint8_t* frame, FrameRowOrder order, Picture& picture, Scratch& scratch,
                 ThreadPool* pool) const;

private:
    // Converts picture rows first .. end - 1 (with their horizontal chroma filter).
    void ConvertRows(const std::uint8_t* frame, FrameRowOrder order, Picture& picture, int first, int end,
                     Scratch::Rows& rows, Scratch& scratch) const;
    // Output rows first .. end - 1 of the vertical chroma filter (4:2:0) of one component.
    void FilterRows(int component, int first, int end, const Scratch& scratch, Picture& picture) const;
    // Repeats the last picture row into the rows below it, in the planes that are not filtered
    // vertically.
    void ExtendRows(Picture& picture) const;

    VideoParameters video_;
    VideoGeometry geometry_;
    const RoutineTable* routines_ = nullptr;
    const ColourCoefficients* coefficients_ = nullptr;
};

}  // namespace vantorm
