// The network's download speed: a 100 MiB body over loopback HTTPS through CefURLRequest, beside
// the curl command fetching the same URL with the same trust and address mapping. Prints the
// throughput ratio (engine / curl).
#define CPPHTTPLIB_OPENSSL_SUPPORT
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <stdlib.h>

#include <cstdio>
#include <string>
#include <thread>

#include "RatioReporter.h"
#include "platform/cef/cef_app.h"
#include "platform/cef/cef_runnable.h"
#include "platform/cef/cef_urlrequest.h"

namespace {

constexpr size_t kBodyBytes = 100u << 20;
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

std::string url() { return "https://www.tarsek.com/big"; }

void BM_CefURLRequest(benchmark::State& state) {
    for (auto _ : state) {
        CefRefPtr<Counter> counter = new Counter;
        CefPostTask(TID_UI, NewCefRunnableFunction([](CefRefPtr<Counter> c) {
                        CefRefPtr<CefRequest> r = CefRequest::Create();
                        r->SetURL(url());
                        CefURLRequest::Create(r, c.get());
                    }, counter));
        CefRunMessageLoop();
        if (counter->bytes != kBodyBytes || counter->error) state.SkipWithError("download incomplete");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBodyBytes));
}

void BM_CurlCommand(benchmark::State& state) {
    std::string cmd = "curl -s -o /dev/null --http1.1 --cacert " + g_certs + "/ca.pem --connect-to www.tarsek.com:443:127.0.0.1:" +
                      std::to_string(g_port) + " " + url();
    for (auto _ : state) {
        if (system(cmd.c_str()) != 0) state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBodyBytes));
}

BENCHMARK(BM_CefURLRequest)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlCommand)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    CefMainArgs childArgs(argc, argv);
    if (CefExecuteProcess(childArgs, nullptr, nullptr) >= 0) return 0;
    char tmpl[] = "/tmp/tarsek-netbench-XXXXXX";
    g_certs = mkdtemp(tmpl);
    if (system(("sh " TARSEK_CERT_SCRIPT " " + g_certs).c_str()) != 0) return 1;

    httplib::SSLServer server((g_certs + "/server.pem").c_str(), (g_certs + "/server.key").c_str());
    server.set_keep_alive_max_count(1000);
    server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(kBodyBytes, "application/octet-stream",
                                 [](size_t, size_t length, httplib::DataSink& sink) {
                                     static const std::string block(256 * 1024, 'x');
                                     return sink.write(block.data(), std::min(length, block.size()));
                                 });
    });
    g_port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });

    std::vector<std::string> words = {argv[0], "--host-resolver-rules=MAP www.tarsek.com 127.0.0.1:" + std::to_string(g_port),
                                      "--extra-ca-file=" + g_certs + "/ca.pem"};
    std::vector<char*> av;
    for (auto& w : words) av.push_back(&w[0]);
    CefSettings settings;
    settings.no_sandbox = true;
    CefMainArgs args(static_cast<int>(av.size()), av.data());
    if (!CefInitialize(args, settings, nullptr, nullptr)) return 1;

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double engine = reporter.counter("BM_CefURLRequest/iterations:3/real_time", "bytes_per_second") / (1 << 20);
    const double curl = reporter.counter("BM_CurlCommand/iterations:3/real_time", "bytes_per_second") / (1 << 20);
    if (engine > 0 && curl > 0)
        printf("throughput ratio (CefURLRequest / curl): %.2f  (%.0f MiB/s vs %.0f MiB/s)\n", engine / curl, engine,
               curl);

    CefShutdown();
    server.stop();
    serving.join();
    if (system(("rm -rf " + g_certs).c_str()) != 0) {}
    return 0;
}
