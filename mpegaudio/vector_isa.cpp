#include "mpegaudio/vector_isa.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace vantorm {

bool Supports(VectorIsa isa) {
    switch (isa) {
        case VectorIsa::kAvx512:
            return __builtin_cpu_supports("avx512f");
        case VectorIsa::kAvx2:
            return __builtin_cpu_supports("avx2");
        case VectorIsa::kSse2:
            return true;  // every x86-64 processor
    }
    return false;
}

namespace {

// A processor class below AVX2 takes the SSE2 variants, AVX2 the AVX2 ones; any other setting
// leaves the machine's choice alone.
VectorIsa Limited(VectorIsa detected, const char* setting) {
    if (setting == nullptr) return detected;
    const std::string_view name(setting);
    VectorIsa limit = detected;
    if (name == "avx2") limit = VectorIsa::kAvx2;
    for (const std::string_view below : {"plain", "sse2", "ssse3", "sse41", "sse4.1"})
        if (name == below) limit = VectorIsa::kSse2;
    return std::min(detected, limit);
}

VectorIsa Detected() {
    __builtin_cpu_init();  // in case this runs before the processor was looked at
    return Supports(VectorIsa::kAvx512) ? VectorIsa::kAvx512
           : Supports(VectorIsa::kAvx2) ? VectorIsa::kAvx2
                                        : VectorIsa::kSse2;
}

}  // namespace

VectorIsa BestVectorIsa() {
    static const VectorIsa best = Limited(Detected(), std::getenv("VANTORM_CPU"));
    return best;
}

}  // namespace vantorm
