#pragma once
// Lets a channel's callbacks run until the channel is freed, and lets the free wait for those that
// are running: once close() has returned, no callback passes the gate again. A callback running on
// the thread that closes the gate is not waited for, so a callback may free its own channel.
// Thread: any.

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace bass {

class CallbackGate {
public:
    CallbackGate() = default;
    CallbackGate(const CallbackGate&) = delete;
    CallbackGate& operator=(const CallbackGate&) = delete;

    // Holds the gate open for one callback; passed() is false once the gate is closed.
    class Pass {
    public:
        explicit Pass(CallbackGate& gate) : gate_(gate), passed_(gate.enter()) {}
        ~Pass() {
            if (passed_) gate_.leave();
        }
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        bool passed() const { return passed_; }

    private:
        CallbackGate& gate_;
        bool passed_;
    };

    // Closes the gate and waits until no callback runs on another thread.
    void close();

private:
    bool enter();
    void leave();

    std::mutex mutex_;
    std::condition_variable left_;
    bool closed_ = false;
    std::vector<std::thread::id> inside_;
};

}  // namespace bass
