#pragma once

#include <cstdint>

namespace vantorm {

// The private messages between the worker, the animation thread and the windows. Every message the
// worker or the animation thread sends is synchronous: the sender waits until it is handled.
enum PrivateMessage : std::uint32_t {
    UM_REFRESH_UI = 1125,       // panel to main window before its context menu: update command states
    UM_FRAMES_START = 1126,     // an entry's frames begin: progress bar at 0, preview tab selected
    UM_PROGRESS = 1127,         // percent 0..100, or kQueueWorkedOff
    UM_CONVERT_QUEUE = 1224,    // posted to the worker: work off the queue
    UM_ITEM_DONE = 1225,        // the entry's node is unlinked from the queue
    UM_OPEN_TICK = 1324,        // "Loading" followed by 0..3 dots
    UM_ITEM_STATE = 1331,       // 0 "Converting", 1 "Error", 2 "Canceled"/"Completed"
    UM_FINISH_PROGRESS = 1424,  // the encode job's finishing progress, handled like UM_PROGRESS
};

// UM_PROGRESS with this value: the queue has been worked off (progress bar hidden, "Ready").
inline constexpr int kQueueWorkedOff = 1000;

}  // namespace vantorm
