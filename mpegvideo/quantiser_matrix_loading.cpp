#include "mpegvideo/quantiser_matrix_loading.h"

#include <fstream>

namespace vantorm {
namespace {

bool ReadMatrixFile(const std::string& path, const char* openMessage, const char* valueMessage, Reporter& reporter,
                    MatrixValues& values) {
    std::ifstream file(path);
    if (!file) {
        reporter.ReportError(FormatMessage(openMessage, path));
        return false;
    }
    for (std::uint8_t& value : values) {
        long number = 0;
        // A file with fewer than 64 readable numbers is as bad as one with a value out of range.
        if (!(file >> number) || number < 1 || number > 255) {
            reporter.ReportError(FormatMessage(valueMessage, path));
            return false;
        }
        value = static_cast<std::uint8_t>(number);
    }
    return true;
}

}  // namespace

bool LoadQuantiserMatrices(const VideoParameters& video, Reporter& reporter, QuantiserMatrix& intra,
                           QuantiserMatrix& nonIntra) {
    if (video.intra_matrix_file.empty()) {
        intra = MakeQuantiserMatrix(kDefaultIntraMatrix, false);
    } else {
        MatrixValues values{};
        if (!ReadMatrixFile(video.intra_matrix_file, "Could not open intra quant matrix file %s.",
                            "Invalid value in intra quant matrix file %s.", reporter, values))
            return false;
        intra = MakeQuantiserMatrix(values, true);
    }
    if (video.non_intra_matrix_file.empty()) {
        nonIntra = MakeQuantiserMatrix(kBuiltInNonIntraMatrix, true);
    } else if (video.non_intra_matrix_file == "mpeg default") {
        nonIntra = MakeQuantiserMatrix(kFlatMatrix, false);
    } else {
        MatrixValues values{};
        if (!ReadMatrixFile(video.non_intra_matrix_file, "Could not open non-intra quant matrix file %s.",
                            "Invalid value in non-intra quant matrix file %s.", reporter, values))
            return false;
        nonIntra = MakeQuantiserMatrix(values, true);
    }
    return true;
}

}  // namespace vantorm
