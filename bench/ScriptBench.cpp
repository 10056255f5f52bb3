// The page's script side: native calls per second from script (a handler returning a small
// object) and script calls per second from native code. The benchmarks run in the renderer, on
// its thread, inside the page's context, in WebKit's web process with this program's module.
#include <benchmark/benchmark.h>

#include <string>

#include "EngineBench.h"
#include "platform/cef/cef_task.h"
#include "platform/cef/cef_v8.h"

namespace {

std::string g_program;
int g_argc = 1;
char* g_argv[] = {nullptr, nullptr};
CefRefPtr<CefV8Context> g_context;

// Returns {id: n, name: "item"} for every call.
class SmallObject : public CefV8Handler {
public:
    bool Execute(const CefString&, CefRefPtr<CefV8Value>, const CefV8ValueList& args, CefRefPtr<CefV8Value>& retval,
                 CefString&) override {
        retval = CefV8Value::CreateObject(nullptr);
        retval->SetValue("id", CefV8Value::CreateInt(args.empty() ? 0 : args[0]->GetIntValue()),
                         V8_PROPERTY_ATTRIBUTE_NONE);
        retval->SetValue("name", CefV8Value::CreateString("item"), V8_PROPERTY_ATTRIBUTE_NONE);
        return true;
    }
    IMPLEMENT_REFCOUNTING(SmallObject);
};

void BM_NativeCallFromScript(benchmark::State& state) {
    const int batch = 1000;
    CefRefPtr<CefV8Value> loop, ignored;
    CefRefPtr<CefV8Exception> exception;
    g_context->Eval("(function (n) { var s = 0; for (var i = 0; i < n; ++i) s += native.item(i).id; return s; })",
                    loop, exception);
    CefV8ValueList args{CefV8Value::CreateInt(batch)};
    for (auto _ : state) benchmark::DoNotOptimize(loop->ExecuteFunction(nullptr, args));
    state.counters["native_calls_per_s"] =
        benchmark::Counter(double(state.iterations()) * batch, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NativeCallFromScript)->UseRealTime();

void BM_ScriptCallFromNative(benchmark::State& state) {
    CefRefPtr<CefV8Value> add;
    CefRefPtr<CefV8Exception> exception;
    g_context->Eval("(function (a, b) { return a + b; })", add, exception);
    CefV8ValueList args{CefV8Value::CreateInt(2), CefV8Value::CreateInt(3)};
    for (auto _ : state) benchmark::DoNotOptimize(add->ExecuteFunction(nullptr, args));
    state.counters["script_calls_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScriptCallFromNative)->UseRealTime();

class Client : public CefClient, public CefLifeSpanHandler {
public:
    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    void OnBeforeClose(CefRefPtr<CefBrowser>) override { CefQuitMessageLoop(); }
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId, CefRefPtr<CefProcessMessage>) override {
        browser->GetHost()->CloseBrowser(true);
        return true;
    }
    IMPLEMENT_REFCOUNTING(Client);
};

class App : public EngineBenchApp<Client> {
public:
    App() : EngineBenchApp("data:text/html,<p>bench</p>") {}
    void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>,
                          CefRefPtr<CefV8Context> context) override {
        CefRefPtr<CefV8Value> native = CefV8Value::CreateObject(nullptr);
        native->SetValue("item", CefV8Value::CreateFunction("item", new SmallObject), V8_PROPERTY_ATTRIBUTE_NONE);
        context->GetGlobal()->SetValue("native", native, V8_PROPERTY_ATTRIBUTE_NONE);
        g_context = context;
        // Run once the commit is over, inside the entered context, on the renderer thread.
        CefPostTask(TID_RENDERER, new Run(browser));
    }
    void OnContextReleased(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefV8Context>) override {
        g_context = nullptr;
    }

private:
    class Run : public CefTask {
    public:
        explicit Run(CefRefPtr<CefBrowser> browser) : browser_(browser) {}
        void Execute() override {
            g_context->Enter();
            benchmark::Initialize(&g_argc, g_argv);
            benchmark::RunSpecifiedBenchmarks();
            g_context->Exit();
            browser_->SendProcessMessage(PID_BROWSER, CefProcessMessage::Create("done"));
        }

    private:
        CefRefPtr<CefBrowser> browser_;
        IMPLEMENT_REFCOUNTING(Run);
    };
    IMPLEMENT_REFCOUNTING(App);
};

}  // namespace

CefRefPtr<CefApp> benchRendererApp(int, char** argv) {
    // The benchmarks run in the renderer with their default options, later than the role's command
    // line lives: they keep the program's name.
    g_program = argv[0];
    g_argv[0] = g_program.data();
    return new App;
}

int benchMain(int argc, char** argv) { return runEngineBench(argc, argv, new App); }
