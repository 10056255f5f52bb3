/*
 * Keeps a list of the threads now inside callbacks, which close() waits on after barring new ones.
 */
#include "bass/CallbackGate.h"

#include <algorithm>

namespace bass {

bool CallbackGate::enter() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return false;
    inside_.push_back(std::this_thread::get_id());
    return true;
}

void CallbackGate::leave() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Erases a single entry, as a thread inside two nested callbacks is listed twice.
    inside_.erase(std::find(inside_.begin(), inside_.end(), std::this_thread::get_id()));
    left_.notify_all();
}

void CallbackGate::close() {
    std::unique_lock<std::mutex> lock(mutex_);
    closed_ = true;
    const std::thread::id self = std::this_thread::get_id();
    // The closing thread's own entries are ignored, as waiting for them would never end.
    left_.wait(lock, [&] { return std::all_of(inside_.begin(), inside_.end(), [&](std::thread::id t) { return t == self; }); });
}

}  // namespace bass
