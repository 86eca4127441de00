#include "mpegvideo/routine_table.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "mpegvideo/colour_conversion_avx512.h"
#include "mpegvideo/block_kernels.h"
#include "mpegvideo/forward_dct.h"
#include "mpegvideo/inverse_dct.h"
#include "mpegvideo/motion_measures.h"
#include "mpegvideo/prediction_blocks.h"
#include "mpegvideo/simd_routines.h"
#include "mpegvideo/simd_search_avx2.h"
#include "mpegvideo/simd_search_sse2.h"
#include "mpegvideo/simd_search_avx512.h"
#include "mpegvideo/spiral_walk.h"

namespace vantorm {

namespace {

constexpr RoutineTable kPlainRoutines = {
    SadHalfPel,       SseHalfPel,      BidirectionalSad,  BidirectionalSse,
    Variance16x16,    ReducedSad4x4,   ForwardDct,        InverseDct,
    BlockDifference,  BlockAddition,   ConvertRowToYCbCr, QuantiseNonIntraBlock,
    SadGrid,          SadHalfPelNeighbourhood,            ReducedSadGrid,    SmallestKey,
    SadGridSmallestKey,
    QuantiseNonIntraByMatrix<QuantiseNonIntraBlock>,      QuantiseIntraByMatrix,
    DequantiseIntraByMatrix,                              DequantiseNonIntraByMatrix,
    InverseDctAndAdditionPair,
    ReducedSadGridSmallestKeys, ReducedRingKeys, PredictionSses, ReduceImage,
    QuantiseNonIntraMacroblockWith<QuantiseNonIntraByMatrix<QuantiseNonIntraBlock>>};

// Precise arithmetic: the floating-point forward DCT, the plain inverse DCT and the
// double-precision colour conversion.
constexpr RoutineTable Precise(RoutineTable table) {
    table.forwardDct = PreciseForwardDct;
    table.inverseDct = InverseDct;
    table.inverseDctAndAdditionPair = InverseDctAndAdditionPair;
    table.convertRow = ConvertRowToYCbCrPrecise;
    return table;
}

#if defined(__x86_64__)
constexpr bool kHaveSimdRoutines = true;

// The fused 9 x 9 search from a grid routine and a keyed minimum, for the classes without a
// fused variant.
template <auto kSadGrid, auto kSmallestKey>
int ComposedSadGridSmallestKey(const std::uint8_t* reference, const std::uint8_t* current, int stride) {
    int sads[81];
    kSadGrid(reference, current, stride, 16, 9, 9, sads);
    return kSmallestKey(sads, 9, SpiralPlaces(-4, -4), kTabledSide, 9, 9, 0, INT_MAX);
}

constexpr RoutineTable kSse2Routines = {
    sse2::SadHalfPel,       sse2::SseHalfPel,      sse2::BidirectionalSad,  sse2::BidirectionalSse,
    sse2::Variance16x16,    sse2::ReducedSad4x4,   sse2::ForwardDct,        sse2::InverseDct,
    sse2::BlockDifference,  sse2::BlockAddition,   sse2::ConvertRowToYCbCr, sse2::QuantiseNonIntraBlock,
    sse2::SadGrid,          sse2::SadHalfPelNeighbourhood,                  sse2::ReducedSadGrid,    SmallestKey,
    ComposedSadGridSmallestKey<sse2::SadGrid, SmallestKey>,
    QuantiseNonIntraByMatrix<sse2::QuantiseNonIntraBlock>, QuantiseIntraByMatrix,
    DequantiseIntraByMatrix,                               DequantiseNonIntraByMatrix,
    InverseDctAndAdditionPairOf<sse2::InverseDctAndAddition>,
    ReducedSadGridSmallestKeysWith<sse2::ReducedSadGrid>,
    ReducedRingKeysWith<ReducedSadGridSmallestKeysWith<sse2::ReducedSadGrid>>,
    PredictionSsesWith<sse2::SseHalfPel, sse2::BidirectionalSse>, sse2::ReduceImage,
    QuantiseNonIntraMacroblockWith<QuantiseNonIntraByMatrix<sse2::QuantiseNonIntraBlock>>};

constexpr RoutineTable kSse41Routines = [] {
    RoutineTable table = kSse2Routines;
    table.forwardDct = sse41::ForwardDct;
    table.inverseDct = sse41::InverseDct;
    table.inverseDctAndAdditionPair = InverseDctAndAdditionPairOf<sse41::InverseDctAndAddition>;
    table.convertRow = sse41::ConvertRowToYCbCr;
    table.reducedSadGrid = sse41::ReducedSadGrid;
    table.reducedSadGridSmallestKeys = ReducedSadGridSmallestKeysWith<sse41::ReducedSadGrid>;
    table.reducedRingKeys = ReducedRingKeysWith<ReducedSadGridSmallestKeysWith<sse41::ReducedSadGrid>>;
    return table;
}();

constexpr RoutineTable kAvx2Routines = [] {
    RoutineTable table = kSse41Routines;
    table.sad = avx2::SadHalfPel;
    table.sse = avx2::SseHalfPel;
    table.bidirectionalSad = avx2::BidirectionalSad;
    table.bidirectionalSse = avx2::BidirectionalSse;
    table.forwardDct = avx2::ForwardDct;
    table.inverseDct = avx2::InverseDct;
    table.inverseDctAndAdditionPair = avx2::InverseDctAndAdditionPair;
    table.convertRow = avx2::ConvertRowToYCbCr;
    table.quantiseNonIntra = avx2::QuantiseNonIntraBlock;
    table.sadGrid = avx2::SadGrid;
    table.sadHalfPelNeighbourhood = avx2::SadHalfPelNeighbourhood;
    table.reducedSadGrid = avx2::ReducedSadGrid;
    table.reducedSadGridSmallestKeys = avx2::ReducedSadGridSmallestKeys;
    table.reducedRingKeys = avx2::ReducedRingKeys;
    table.smallestKey = avx2::SmallestKey;
    table.sadGridSmallestKey = avx2::SadGridSmallestKey;
    table.quantiseNonIntraLanes = avx2::QuantiseNonIntraLanes;
    table.quantiseNonIntraMacroblockLanes = avx2::QuantiseNonIntraMacroblockLanes;
    table.quantiseIntraLanes = avx2::QuantiseIntraLanes;
    table.dequantiseIntraLanes = avx2::DequantiseIntraLanes;
    table.dequantiseNonIntraLanes = avx2::DequantiseNonIntraLanes;
    table.reduceImage = avx2::ReduceImage;
    table.predictionSses = avx2::PredictionSses;
    return table;
}();

// AVX-512: the batched searches, the keyed minima, the SSEs and the non-intra macroblock
// quantiser; everything else as AVX2.
constexpr RoutineTable kAvx512Routines = [] {
    RoutineTable table = kAvx2Routines;
    table.sadGrid = avx512::SadGrid;
    table.sadHalfPelNeighbourhood = avx512::SadHalfPelNeighbourhood;
    table.reducedSadGrid = avx512::ReducedSadGrid;
    table.reducedSadGridSmallestKeys = avx512::ReducedSadGridSmallestKeys;
    table.reducedRingKeys = avx512::ReducedRingKeys;
    table.sse = avx512::SseHalfPel;
    table.predictionSses = avx512::PredictionSses;
    table.smallestKey = avx512::SmallestKey;
    table.sadGridSmallestKey = avx512::SadGridSmallestKey;
    table.convertRow = avx512::ConvertRowToYCbCr;
    table.inverseDctAndAdditionPair = avx512::InverseDctAndAdditionPair;
    table.quantiseNonIntraMacroblockLanes = avx512::QuantiseNonIntraMacroblockLanes;
    return table;
}();
#else
constexpr bool kHaveSimdRoutines = false;
constexpr RoutineTable kSse2Routines = kPlainRoutines;
constexpr RoutineTable kSse41Routines = kPlainRoutines;
constexpr RoutineTable kAvx2Routines = kPlainRoutines;
constexpr RoutineTable kAvx512Routines = kPlainRoutines;
#endif

constexpr RoutineTable kPreciseRoutines[] = {Precise(kPlainRoutines), Precise(kSse2Routines),
                                             Precise(kSse41Routines), Precise(kAvx2Routines),
                                             Precise(kAvx512Routines)};
constexpr const RoutineTable* kRoutines[] = {&kPlainRoutines, &kSse2Routines, &kSse41Routines, &kAvx2Routines,
                                             &kAvx512Routines};

#if defined(__x86_64__) || defined(__i386__)
// The register state the operating system saves (XCR0): bits 1 and 2 the SSE and AVX registers,
// bits 5 to 7 the AVX-512 mask registers and the upper halves and upper sixteen of the ZMM ones.
unsigned SavedRegisterState() {
    unsigned low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    static_cast<void>(high);
    return low;
}
constexpr unsigned kAvxState = 0x06, kAvx512State = 0xE6;
#endif

ProcessorClass ProcessorClassOfThisMachine() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx)) return ProcessorClass::Plain;
    const unsigned maxLevel = eax;
    char vendor[13] = {};
    std::memcpy(vendor, &ebx, 4);
    std::memcpy(vendor + 4, &edx, 4);
    std::memcpy(vendor + 8, &ecx, 4);
    const bool amd = std::strcmp(vendor, "AuthenticAMD") == 0;

    __get_cpuid(1, &eax, &ebx, &ecx, &edx);
    const bool mmx = (edx >> 23) & 1;
    const bool sse = (edx >> 25) & 1;
    const bool sse2 = (edx >> 26) & 1;
    const bool ssse3 = (ecx >> 9) & 1;
    const bool sse41 = (ecx >> 19) & 1;
    const bool osxsave = (ecx >> 27) & 1;
    const unsigned savedState = osxsave ? SavedRegisterState() : 0;
    const bool avx = ((ecx >> 28) & 1) && (savedState & kAvxState) == kAvxState;
    bool avx2 = false, avx512 = false;
    if (avx && maxLevel >= 7) {
        __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx);
        avx2 = (ebx >> 5) & 1;
        // AVX512F (bit 16), AVX512BW (bit 30) and AVX512VL (bit 31), with their state saved.
        avx512 = ((ebx >> 16) & 1) && ((ebx >> 30) & 1) && ((ebx >> 31) & 1) &&
                 (savedState & kAvx512State) == kAvx512State;
    }
    if (kHaveSimdRoutines && sse2) {
        if (avx512 && avx2 && sse41) return ProcessorClass::Avx512;
        if (avx2 && sse41) return ProcessorClass::Avx2;
        if (sse41 && ssse3) return ProcessorClass::Sse41;
        if (ssse3) return ProcessorClass::Ssse3;
        return ProcessorClass::Sse2;
    }

    bool amdMmxExtensions = false, threeDNow = false, extended3DNow = false;
    const unsigned extendedLevel = __get_cpuid_max(0x80000000u, nullptr);
    if (extendedLevel > 0x80000000u) {
        __get_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx);
        threeDNow = (edx >> 31) & 1;
        if (amd) {
            extended3DNow = (edx >> 30) & 1;
            if (!sse) amdMmxExtensions = (edx >> 22) & 1;
        }
    }
    if (extended3DNow) return ProcessorClass::MmxExtended3DNow;
    if (threeDNow) return ProcessorClass::Mmx3DNow;
    if (sse || amdMmxExtensions) return ProcessorClass::MmxIntegerSse;
    if (mmx) return ProcessorClass::Mmx;
#endif
    return ProcessorClass::Plain;
}

}  // namespace

ProcessorClass DetectedProcessorClass() {
    // Looked at once: on a virtual machine each cpuid is a trip to the host (some 9 us here).
    static const ProcessorClass detected = ProcessorClassOfThisMachine();
    return detected;
}

ProcessorClass LimitProcessorClass(ProcessorClass detected, const char* setting) {
    if (setting == nullptr) return detected;
    const std::string_view name(setting);
    constexpr std::pair<std::string_view, ProcessorClass> kNames[] = {
        {"plain", ProcessorClass::Plain}, {"sse2", ProcessorClass::Sse2},   {"ssse3", ProcessorClass::Ssse3},
        {"sse41", ProcessorClass::Sse41}, {"sse4.1", ProcessorClass::Sse41}, {"avx2", ProcessorClass::Avx2},
        {"avx512", ProcessorClass::Avx512}};
    for (const auto& [known, processorClass] : kNames)
        if (name == known) return std::min(detected, processorClass);
    return detected;
}

ProcessorClass DetectProcessorClass() {
    return LimitProcessorClass(DetectedProcessorClass(), std::getenv("VANTORM_CPU"));
}

const RoutineTable& PlainRoutines() { return kPlainRoutines; }

const RoutineTable& SelectRoutines(ProcessorClass processorClass, bool precise_arithmetic) {
    // A class beyond this machine's (given by a caller) takes the machine's own.
    static const ProcessorClass machine = DetectedProcessorClass();
    const ProcessorClass usable = std::min(processorClass, machine);
    int index = 0;  // plain
    if (usable == ProcessorClass::Avx512) index = 4;
    else if (usable == ProcessorClass::Avx2) index = 3;
    else if (usable == ProcessorClass::Sse41) index = 2;
    else if (usable != ProcessorClass::Plain) index = 1;
    // Classes 1 to 4 on a machine that reports them (no SSE2) take the plain routines.
    if (usable < ProcessorClass::Sse2 && machine < ProcessorClass::Sse2) index = 0;
    return precise_arithmetic ? kPreciseRoutines[index] : *kRoutines[index];
}

}  // namespace vantorm
