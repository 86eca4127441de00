#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "convert/convert_context.h"
#include "convert/entry_converter.h"
#include "convert/front_end.h"

namespace vantorm {

// The long-lived conversion thread. It waits for UM_CONVERT_QUEUE and then works off the queue,
// one entry at a time, oldest first, reporting every step to the front-end.
class ConvertWorker {
public:
    ConvertWorker(ConvertContext& context, EntryConverter& converter, ConvertFrontEnd& frontEnd,
                  SystemShutdown& shutdown);
    ~ConvertWorker();
    ConvertWorker(const ConvertWorker&) = delete;
    ConvertWorker& operator=(const ConvertWorker&) = delete;

    bool Start();
    // Posts a message to the worker (UM_CONVERT_QUEUE; anything else is dropped by the worker).
    void Post(PrivateMessage message);
    // Ends the thread, waiting at most 10 seconds; true when it ended.
    bool Quit();

    // The walk through the queue; public so a front-end without a thread of its own can run it.
    void WalkQueue();

private:
    void Run();
    void FinishEntry(ConvertItem& item, bool failed);

    ConvertContext& context_;
    EntryConverter& converter_;
    ConvertFrontEnd& frontEnd_;
    SystemShutdown& shutdown_;

    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable ended_;
    std::deque<std::uint32_t> messages_;
    bool quit_ = false;
    bool running_ = false;
    std::thread thread_;
};

}  // namespace vantorm
