#include "cef/engine/runtime/Tasks.h"

namespace cef_engine {
namespace {

class FunctionTask : public CefTask {
public:
    explicit FunctionTask(std::function<void()> f) : f_(std::move(f)) {}
    void Execute() override { f_(); }

private:
    std::function<void()> f_;
    IMPLEMENT_REFCOUNTING(FunctionTask);
};

}  // namespace

bool postFunction(CefThreadId id, std::function<void()> f, int64 delayMs) {
    return CefPostDelayedTask(id, new FunctionTask(std::move(f)), delayMs);
}

void runOn(CefThreadId id, std::function<void()> f) {
    if (CefCurrentlyOn(id))
        f();
    else
        postFunction(id, std::move(f));
}

}  // namespace cef_engine
