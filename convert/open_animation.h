#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "convert/front_end.h"

namespace vantorm {

// While an input is being opened, a small thread animates "Loading" in the status bar: it sends
// UM_OPEN_TICK with 0..3 dots every 500 ms and, when stopped, UM_ITEM_STATE 0 ("Converting").
class OpenAnimation {
public:
    explicit OpenAnimation(ConvertFrontEnd& frontEnd) : frontEnd_(frontEnd) {}
    ~OpenAnimation() { Stop(); }
    OpenAnimation(const OpenAnimation&) = delete;
    OpenAnimation& operator=(const OpenAnimation&) = delete;

    void Start();
    // Asks the thread to end (also before it has begun its loop) and waits at most 10 seconds.
    void Stop();

private:
    void Run();

    ConvertFrontEnd& frontEnd_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool stopRequested_ = false;
    bool running_ = false;
    std::thread thread_;
};

}  // namespace vantorm
