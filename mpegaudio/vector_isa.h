#pragma once

namespace vantorm {

// The vector instruction sets the audio kernels have variants for, narrowest first. Each variant
// gives exactly the results of the others: only the number of lanes a register holds differs.
enum class VectorIsa { kSse2, kAvx2, kAvx512 };

// Whether the running processor has the instruction set.
bool Supports(VectorIsa isa);

// The widest instruction set the processor has, found once.
VectorIsa BestVectorIsa();

}  // namespace vantorm
