// The network's download speed: a 100 MiB body over loopback HTTPS through CefURLRequest, beside
// the curl command fetching the same URL with the same trust and address mapping; and a 50 MiB
// body through the program's URLRequest (id, statistics, collected body, retry policy) beside a
// bare CefURLRequest whose client only counts bytes. Prints the throughput ratio (engine / curl)
// and the time ratio (URLRequest / bare request).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <thread>

#include "LoopbackBodyServer.h"
#include "RatioReporter.h"
#include "net/NoRetryPolicy.h"
#include "net/URLRequest.h"
#include "platform/cef/cef_app.h"
#include "platform/cef/cef_runnable.h"
#include "platform/cef/cef_urlrequest.h"

namespace {

constexpr size_t kBodyBytes = 100u << 20;
constexpr size_t kRequestBodyBytes = 50u << 20;
std::string g_certs;
int g_port = 0;

class Counter : public CefURLRequestClient {
public:
    size_t bytes = 0;
    int error = 0;
    void OnRequestComplete(CefRefPtr<CefURLRequest> r) override {
        error = r->GetRequestError();
        CefQuitMessageLoop();
    }
    void OnUploadProgress(CefRefPtr<CefURLRequest>, int64, int64) override {}
    void OnDownloadProgress(CefRefPtr<CefURLRequest>, int64, int64) override {}
    void OnDownloadData(CefRefPtr<CefURLRequest>, const void*, size_t n) override { bytes += n; }
    bool GetAuthCredentials(bool, const CefString&, int, const CefString&, const CefString&,
                            CefRefPtr<CefAuthCallback>) override {
        return false;
    }
    IMPLEMENT_REFCOUNTING(Counter);
};

// The program's request client: keeps what the request collected.
class Collector : public Vorlyn::URLRequestClient {
public:
    size_t bytes = 0;
    bool failed = false;
    void OnRequestComplete(CefRefPtr<Vorlyn::URLRequest>, const std::vector<char>& data) override {
        bytes = data.size();
        CefQuitMessageLoop();
    }
    void OnRequestError(CefRefPtr<Vorlyn::URLRequest>, cef_errorcode_t, Vorlyn::HTTPStatus::Code,
                        const std::vector<char>&) override {
        failed = true;
        CefQuitMessageLoop();
    }
    IMPLEMENT_REFCOUNTING(Collector);
};

std::string url(size_t bytes = kBodyBytes) { return "https://www.tarsek.com/big/" + std::to_string(bytes); }

void BM_CefURLRequest(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0)) << 20;
    for (auto _ : state) {
        CefRefPtr<Counter> counter = new Counter;
        CefPostTask(TID_UI, NewCefRunnableFunction([size](CefRefPtr<Counter> c) {
                        CefRefPtr<CefRequest> r = CefRequest::Create();
                        r->SetURL(url(size));
                        CefURLRequest::Create(r, c.get());
                    }, counter));
        CefRunMessageLoop();
        if (counter->bytes != size || counter->error) state.SkipWithError("download incomplete");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_URLRequest(benchmark::State& state) {
    for (auto _ : state) {
        CefRefPtr<Collector> collector = new Collector;
        CefRefPtr<Vorlyn::URLRequest> request;
        CefPostTask(TID_UI, NewCefRunnableFunction([&request](CefRefPtr<Collector> c) {
                        CefRefPtr<CefRequest> r = CefRequest::Create();
                        r->SetURL(url(kRequestBodyBytes));
                        request = Vorlyn::createURLRequest(r, c.get(), new Vorlyn::NoRetryPolicy);
                    }, collector));
        CefRunMessageLoop();
        if (collector->bytes != kRequestBodyBytes || collector->failed) state.SkipWithError("download incomplete");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kRequestBodyBytes));
}

void BM_CurlCommand(benchmark::State& state) {
    std::string cmd = "curl -s -o /dev/null --http1.1 --cacert " + g_certs + "/ca.pem --connect-to www.tarsek.com:443:127.0.0.1:" +
                      std::to_string(g_port) + " " + url();
    for (auto _ : state) {
        if (system(cmd.c_str()) != 0) state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBodyBytes));
}

BENCHMARK(BM_CefURLRequest)->Arg(kBodyBytes >> 20)->Arg(kRequestBodyBytes >> 20)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_URLRequest)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlCommand)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    CefMainArgs childArgs(argc, argv);
    if (CefExecuteProcess(childArgs, nullptr, nullptr) >= 0) return 0;
    LoopbackBodyServer server;
    if (!server.start(TARSEK_CERT_SCRIPT, "/tmp/tarsek-netbench-XXXXXX")) return 1;
    g_certs = server.folder();
    g_port = server.port();
    if (!server.initializeEngine(argv[0])) return 1;

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double engine = reporter.counter("BM_CefURLRequest/100/iterations:3/real_time", "bytes_per_second") / (1 << 20);
    const double curl = reporter.counter("BM_CurlCommand/iterations:3/real_time", "bytes_per_second") / (1 << 20);
    if (engine > 0 && curl > 0)
        printf("throughput ratio (CefURLRequest / curl): %.2f  (%.0f MiB/s vs %.0f MiB/s)\n", engine / curl, engine,
               curl);
    const double bare = reporter.time("BM_CefURLRequest/50/iterations:3/real_time");
    const double wrapped = reporter.time("BM_URLRequest/iterations:3/real_time");
    if (bare > 0 && wrapped > 0)
        printf("time ratio for 50 MiB (URLRequest / bare CefURLRequest): %.2f  (%.0f ms vs %.0f ms)\n", wrapped / bare,
               wrapped, bare);

    CefShutdown();
    server.stop();
    return 0;
}
