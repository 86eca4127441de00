#include "mpegvideo/quantiser_matrices.h"

namespace vantorm {

const MatrixValues kDefaultIntraMatrix = {
    8,  16, 19, 22, 26, 27, 29, 34,
    16, 16, 22, 24, 27, 29, 34, 37,
    19, 22, 26, 27, 29, 34, 34, 38,
    22, 22, 26, 27, 29, 34, 37, 40,
    22, 26, 27, 29, 32, 35, 40, 48,
    26, 27, 29, 32, 35, 40, 48, 58,
    26, 27, 29, 34, 38, 46, 56, 69,
    27, 29, 35, 38, 46, 56, 69, 83};

const MatrixValues kBuiltInNonIntraMatrix = {
    16, 17, 18, 19, 20, 21, 22, 23,
    17, 18, 19, 20, 21, 22, 23, 24,
    18, 19, 20, 21, 22, 23, 24, 25,
    19, 20, 21, 22, 23, 24, 26, 27,
    20, 21, 22, 23, 25, 26, 27, 28,
    21, 22, 23, 24, 26, 27, 28, 30,
    22, 23, 24, 26, 27, 28, 30, 31,
    23, 24, 25, 27, 28, 30, 31, 33};

const MatrixValues kFlatMatrix = [] {
    MatrixValues flat{};
    flat.fill(16);
    return flat;
}();

QuantiserMatrix MakeQuantiserMatrix(const MatrixValues& values, bool transmitted) {
    QuantiserMatrix matrix;
    matrix.values = values;
    matrix.transmitted = transmitted;
    for (int i = 0; i < 64; ++i) {
        // 65536 itself does not fit in 16 bits; a weight of 1 keeps the largest reciprocal.
        const int weight = values[i] == 0 ? 1 : values[i];
        const int reciprocal = 65536 / weight;
        matrix.reciprocals[i] = static_cast<std::uint16_t>(reciprocal > 65535 ? 65535 : reciprocal);
    }
    return matrix;
}

}  // namespace vantorm
