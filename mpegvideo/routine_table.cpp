#include "mpegvideo/routine_table.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "mpegvideo/forward_dct.h"
#include "mpegvideo/inverse_dct.h"
#include "mpegvideo/motion_measures.h"
#include "mpegvideo/prediction_blocks.h"

namespace vantorm {

namespace {

constexpr RoutineTable kPlainRoutines = {
    SadHalfPel,       SseHalfPel,      BidirectionalSad,  BidirectionalSse,
    Variance16x16,    ReducedSad4x4,   ForwardDct,        InverseDct,
    BlockDifference,  BlockAddition,   ConvertRowToYCbCr, QuantiseNonIntraBlock};

// Precise arithmetic: the floating-point forward DCT and the double-precision colour conversion
// with the plain remainder.
constexpr RoutineTable kPreciseRoutines = [] {
    RoutineTable table = kPlainRoutines;
    table.forwardDct = PreciseForwardDct;
    table.convertRow = ConvertRowToYCbCrPrecise;
    return table;
}();

}  // namespace

ProcessorClass DetectProcessorClass() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx)) return ProcessorClass::Plain;
    char vendor[13] = {};
    std::memcpy(vendor, &ebx, 4);
    std::memcpy(vendor + 4, &edx, 4);
    std::memcpy(vendor + 8, &ecx, 4);
    const bool amd = std::strcmp(vendor, "AuthenticAMD") == 0;

    __get_cpuid(1, &eax, &ebx, &ecx, &edx);
    const bool mmx = (edx >> 23) & 1;
    const bool sse = (edx >> 25) & 1;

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

const RoutineTable& PlainRoutines() { return kPlainRoutines; }

const RoutineTable& SelectRoutines(ProcessorClass processorClass, bool precise_arithmetic) {
    static_cast<void>(processorClass);  // no processor-specific variants yet
    return precise_arithmetic ? kPreciseRoutines : kPlainRoutines;
}

}  // namespace vantorm
