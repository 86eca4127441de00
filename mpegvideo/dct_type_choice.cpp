/*
 * Chooses frame (0) or field (1) DCT for each macroblock from how alike the two fields of its luma
 * prediction error are. ChooseDctType splits the macroblock rows among threads, and each band
 * writes only its own entries of the shared vector, so the bands need no locking.
 */
#include "mpegvideo/dct_type_choice.h"

#include <cmath>
#include <cstdint>

namespace vantorm {

int DctTypeOf(const std::uint8_t* source, const std::uint8_t* prediction, int stride) {
    double s0 = 0, s1 = 0, q0 = 0, q1 = 0, s01 = 0;
    for (int k = 0; k < 8; ++k) {
        const std::size_t top = static_cast<std::size_t>(2 * k) * stride;
        const std::size_t bottom = top + static_cast<std::size_t>(stride);
        for (int x = 0; x < 16; ++x) {
            const double t = static_cast<int>(source[top + x]) - prediction[top + x];
            const double b = static_cast<int>(source[bottom + x]) - prediction[bottom + x];
            s0 += t;
            s1 += b;
            q0 += t * t;
            q1 += b * b;
            s01 += t * b;
        }
    }
    // Each factor is 128 times the variance of one field's 128 differences.
    const double m = (q0 - s0 * s0 / 128) * (q1 - s1 * s1 / 128);
    // A field with a constant difference has no correlation to measure and would divide by zero
    // below. With 3 everywhere, q0 = 1152 and s0 * s0 / 128 = 384 * 384 / 128 = 1152, so m is 0.
    if (m <= 0) return 1;
    const double r = (s01 - s0 * s1 / 128) / std::sqrt(m);
    return r <= 0.5 ? 1 : 0;
}

void ChooseDctTypeRows(const VideoGeometry& geometry, const Picture& source, const Picture& prediction,
                       bool fieldDctAllowed, std::vector<MacroblockInfo>& macroblocks, int firstRow, int endRow) {
    for (int row = firstRow; row < endRow; ++row)
        for (int col = 0; col < geometry.mb_width; ++col) {
            MacroblockInfo& mb = macroblocks[static_cast<std::size_t>(row * geometry.mb_width + col)];
            if (!fieldDctAllowed) {
                mb.dct_type = 0;
                continue;
            }
            // The picture width serves as the stride, so both luma planes must be stored without
            // padding between lines.
            const std::size_t offset = static_cast<std::size_t>(16 * row) * geometry.width + 16 * col;
            mb.dct_type = DctTypeOf(source.Plane(0) + offset, prediction.Plane(0) + offset, geometry.width);
        }
}

void ChooseDctType(const VideoGeometry& geometry, const Picture& source, const Picture& prediction,
                   bool fieldDctAllowed, std::vector<MacroblockInfo>& macroblocks, ThreadPool* pool) {
    ParallelFor(pool, geometry.mb_height, [&](int begin, int end, int) {
        ChooseDctTypeRows(geometry, source, prediction, fieldDctAllowed, macroblocks, begin, end);
    });
}

}  // namespace vantorm
