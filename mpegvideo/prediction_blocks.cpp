#include "mpegvideo/prediction_blocks.h"

namespace vantorm {

void BlockDifference(const std::uint8_t* source, const std::uint8_t* prediction, int stride,
                     std::int16_t* block) {
    for (int row = 0; row < 8; ++row) {
        for (int column = 0; column < 8; ++column)
            block[column] = static_cast<std::int16_t>(source[column] - prediction[column]);
        source += stride;
        prediction += stride;
        block += 8;
    }
}

void BlockAddition(const std::uint8_t* prediction, const std::int16_t* block,
                   std::uint8_t* reconstruction, int stride) {
    for (int row = 0; row < 8; ++row) {
        for (int column = 0; column < 8; ++column)
            reconstruction[column] = ClipSample(prediction[column] + block[column]);
        prediction += stride;
        reconstruction += stride;
        block += 8;
    }
}

}  // namespace vantorm
