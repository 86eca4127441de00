#include "mpegvideo/inverse_dct.h"

#include <cstring>

#include "mpegvideo/dct_passes.h"
#include "mpegvideo/prediction_blocks.h"

namespace vantorm {

namespace {

// A row or column whose AC values are all zero takes the same value everywhere: the passes give
// exactly these shortcuts.
bool OnlyDc(const int* x, int step) {
    for (int i = 1; i < 8; ++i)
        if (x[i * step]) return false;
    return true;
}

}  // namespace

void InverseDct(std::int16_t* block) {
    int data[64];
    for (int i = 0; i < 64; ++i) data[i] = block[i];
    for (int row = 0; row < 8; ++row) {
        int* x = data + 8 * row;
        if (OnlyDc(x, 1)) {
            for (int i = 1; i < 8; ++i) x[i] = x[0] * 8;
            x[0] *= 8;
        } else {
            dct_passes::InverseRowPass<int>([x](int i) -> int& { return x[i]; });
        }
    }
    for (int column = 0; column < 8; ++column) {
        int* x = data + column;
        if (OnlyDc(x, 8)) {
            const int dc = dct_passes::Clip256((x[0] + 32) >> 6);
            for (int i = 0; i < 8; ++i) x[8 * i] = dc;
        } else {
            dct_passes::InverseColumnPass<int>([x](int i) -> int& { return x[8 * i]; });
        }
    }
    for (int i = 0; i < 64; ++i) block[i] = static_cast<std::int16_t>(data[i]);
}

void InverseDctAndAdditionPair(const std::int16_t* first, const std::int16_t* second,
                               const std::uint8_t* firstPrediction, std::uint8_t* firstReconstruction,
                               const std::uint8_t* secondPrediction, std::uint8_t* secondReconstruction,
                               int stride) {
    std::int16_t block[64];
    std::memcpy(block, first, sizeof block);
    InverseDct(block);
    BlockAddition(firstPrediction, block, firstReconstruction, stride);
    std::memcpy(block, second, sizeof block);
    InverseDct(block);
    BlockAddition(secondPrediction, block, secondReconstruction, stride);
}

}  // namespace vantorm
