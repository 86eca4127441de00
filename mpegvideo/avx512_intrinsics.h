#pragma once

// The AVX-512 intrinsics. GCC 12's AVX-512 headers leave the unused halves of their intermediate
// values uninitialised on purpose and then warn about it where they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
