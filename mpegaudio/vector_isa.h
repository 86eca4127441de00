#pragma once

namespace vantorm {

// The vector instruction sets the audio kernels have variants for, narrowest first. Each variant
// gives exactly the results of the others: only the number of lanes a register holds differs.
enum class VectorIsa { kSse2, kAvx2, kAvx512 };

// Whether the running processor has the instruction set.
bool Supports(VectorIsa isa);

// The widest instruction set the processor has, found once. VANTORM_CPU naming a smaller
// processor class (sse2, avx2, ...) brings it down to that class's, for tests.
VectorIsa BestVectorIsa();

// The one of a kernel's three variants (functions or member pointers) for the instruction set.
template <typename Variant>
Variant VariantFor(VectorIsa isa, Variant avx512, Variant avx2, Variant sse2) {
    return isa == VectorIsa::kAvx512 ? avx512 : isa == VectorIsa::kAvx2 ? avx2 : sse2;
}

}  // namespace vantorm
