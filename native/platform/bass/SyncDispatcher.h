#pragma once
// The thread that runs sync procs: events found on the mixing, download and decoding paths are
// posted here, so a proc never runs inside the call that caused it and never holds a lock of the
// library (a proc may call any function, also BASS_StreamFree of its own channel).
// Thread: post from any thread; tasks run one after another on the dispatcher's thread.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace bass {

class SyncDispatcher {
public:
    static SyncDispatcher& instance();
    ~SyncDispatcher();

    void post(std::function<void()> task);

private:
    SyncDispatcher();
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace bass
