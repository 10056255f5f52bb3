// The engine's two processes: process-message round trips between the browser and its renderer,
// and the latency of a task posted to an engine thread. This executable is also its own renderer.
#include <benchmark/benchmark.h>

#include <mutex>

#include "EngineBench.h"
#include "platform/cef/cef_runnable.h"

namespace {

Signal g_replies, g_tasks;

class Client : public BenchBrowserClient {
public:
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage>) override {
        g_replies.notify();
        return true;
    }
    IMPLEMENT_REFCOUNTING(Client);
};

class App : public EngineBenchApp<Client> {
public:
    App() : EngineBenchApp("about:blank") {}
    // The renderer answers every message with the same message.
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId,
                                  CefRefPtr<CefProcessMessage> message) override {
        return browser->SendProcessMessage(PID_BROWSER, message->Copy());
    }
    IMPLEMENT_REFCOUNTING(App);
};

CefRefPtr<CefProcessMessage> payload() {
    // A typical payload: one dictionary at index 0.
    CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create("getItem_LocalStorageHandler");
    CefRefPtr<CefDictionaryValue> d = CefDictionaryValue::Create();
    d->SetString("key", "volume");
    d->SetInt("requestId", 17);
    d->SetString("value", std::string(200, 'x'));
    m->GetArgumentList()->SetDictionary(0, d);
    return m;
}

void BM_ProcessMessageRoundTrip(benchmark::State& state) {
    CefRefPtr<CefProcessMessage> m = payload();
    long expected;
    {
        std::lock_guard<std::mutex> lock(g_replies.mutex);
        expected = g_replies.count;
    }
    for (auto _ : state) {
        BenchBrowserClient::browser->SendProcessMessage(PID_RENDERER, m);
        g_replies.waitFor(++expected);
    }
    state.counters["round_trips_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ProcessMessageRoundTrip)->UseRealTime();

void BM_ProcessMessagePipelined(benchmark::State& state) {
    CefRefPtr<CefProcessMessage> m = payload();
    const int batch = 64;
    long expected;
    {
        std::lock_guard<std::mutex> lock(g_replies.mutex);
        expected = g_replies.count;
    }
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) BenchBrowserClient::browser->SendProcessMessage(PID_RENDERER, m);
        expected += batch;
        g_replies.waitFor(expected);
    }
    state.counters["round_trips_per_s"] =
        benchmark::Counter(double(state.iterations()) * batch, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ProcessMessagePipelined)->UseRealTime();

void notifyTask() { g_tasks.notify(); }

void BM_PostedTaskLatency(benchmark::State& state) {
    CefThreadId id = static_cast<CefThreadId>(state.range(0));
    long expected;
    {
        std::lock_guard<std::mutex> lock(g_tasks.mutex);
        expected = g_tasks.count;
    }
    for (auto _ : state) {
        CefPostTask(id, NewCefRunnableFunction(&notifyTask));
        g_tasks.waitFor(++expected);
    }
    state.SetLabel(id == TID_UI ? "TID_UI" : "TID_IO");
}
BENCHMARK(BM_PostedTaskLatency)->Arg(TID_UI)->Arg(TID_IO)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The UI loop owns the main thread; the benchmarks run beside it.
    return runEngineBench(
        argc, argv, new App, [&argc, argv] { benchmark::Initialize(&argc, argv); },
        [] {
            BenchBrowserClient::loaded.waitFor(1);
            benchmark::RunSpecifiedBenchmarks();
            BenchBrowserClient::browser->GetHost()->CloseBrowser(true);
        });
}
