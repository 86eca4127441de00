#pragma once

namespace vantorm {

// Lets the large buffers of the encoders (pictures, frame rings, coefficient stores, tens of
// megabytes allocated at the start of a stream) take 2 MB pages where the system gives them on
// request: allocations up to 32 MB come from the main heap, which is reserved ahead in one piece
// and marked for huge pages. A DVD stream's buffers then cost a fifth of the page faults at the
// start (about 17 against 36 ms of processor time), and the translation of addresses while
// coding misses less. Call once, first in main, before any thread starts.
void PreferHugePagesForLargeBuffers();

}  // namespace vantorm
