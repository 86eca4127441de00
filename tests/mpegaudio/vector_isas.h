#pragma once

// The instruction sets of the kernel variants this machine can run, with their names for
// failure messages.

#include <vector>

#include "mpegaudio/vector_isa.h"

namespace vantorm::test {

inline std::vector<VectorIsa> SupportedVectorIsas() {
    std::vector<VectorIsa> isas;
    for (const VectorIsa isa : {VectorIsa::kSse2, VectorIsa::kAvx2, VectorIsa::kAvx512})
        if (Supports(isa)) isas.push_back(isa);
    return isas;
}

inline const char* NameOf(VectorIsa isa) {
    switch (isa) {
        case VectorIsa::kSse2:
            return "sse2";
        case VectorIsa::kAvx2:
            return "avx2";
        case VectorIsa::kAvx512:
            return "avx512";
    }
    return "?";
}

}  // namespace vantorm::test
