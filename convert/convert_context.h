#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "convert/convert_list.h"
#include "convert/convert_queue.h"
#include "convert/records.h"

namespace vantorm {

// The state that the user-interface thread and the conversion worker share.
struct ConvertContext {
    ConvertContext();

    ConvertList& List(OutputType type) { return lists[static_cast<std::size_t>(type)]; }

    std::array<ConvertList, kOutputTypeCount> lists;
    ConvertItem defaults;
    GeneralSettings general;
    ConvertQueue queue;

    // Flags written by one thread and polled by the other.
    std::atomic<std::uint32_t> converting{0};      // the worker is working off the queue
    std::atomic<std::uint32_t> stopAll{0};         // start no further entry
    std::atomic<std::uint32_t> stopCurrent{0};     // end the entry being converted
    std::atomic<std::uint32_t> discardPartial{0};  // an MPEG entry stopped now is not multiplexed
    std::atomic<std::uint32_t> hasAudio{0};        // the entry being converted has sound

    std::vector<CodecEntry> codecList;
    std::vector<std::uint8_t> codecState;  // configuration of the chosen compressor; empty by default
};

// Whether the encoders and the multiplexer show their own error messages.
inline bool ErrorDisplayFor(FailurePolicy policy) { return policy != FailurePolicy::Continue; }

}  // namespace vantorm
