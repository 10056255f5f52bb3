// The network's download speed: bodies of 10 and 100 MiB over loopback HTTPS through
// CefURLRequest, beside libcurl fetching the same URL in a plain loop in this process with the same
// trust and address mapping; and the same bodies through the program's URLRequest (id, statistics,
// collected body, retry policy) beside a bare CefURLRequest whose client only counts bytes. Both
// sides keep their connection: one untimed fetch opens it before the timed ones. Prints the
// throughput ratios (engine / libcurl, URLRequest / bare request).
#include <benchmark/benchmark.h>

#include <curl/curl.h>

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

const int64_t kBodyMiB[] = {10, 100};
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

std::string url(size_t bytes) { return "https://www.tarsek.com/big/" + std::to_string(bytes); }

// One fetch through a bare CefURLRequest; true when the whole body came.
bool fetchBare(size_t size) {
    CefRefPtr<Counter> counter = new Counter;
    CefPostTask(TID_UI, NewCefRunnableFunction([size](CefRefPtr<Counter> c) {
                    CefRefPtr<CefRequest> r = CefRequest::Create();
                    r->SetURL(url(size));
                    CefURLRequest::Create(r, c.get());
                }, counter));
    CefRunMessageLoop();
    return counter->bytes == size && !counter->error;
}

// One fetch through the program's URLRequest; true when the whole body came.
bool fetchWrapped(size_t size) {
    CefRefPtr<Collector> collector = new Collector;
    CefRefPtr<Vorlyn::URLRequest> request;
    CefPostTask(TID_UI, NewCefRunnableFunction([&request, size](CefRefPtr<Collector> c) {
                    CefRefPtr<CefRequest> r = CefRequest::Create();
                    r->SetURL(url(size));
                    request = Vorlyn::createURLRequest(r, c.get(), new Vorlyn::NoRetryPolicy);
                }, collector));
    CefRunMessageLoop();
    return collector->bytes == size && !collector->failed;
}

void BM_CefURLRequest(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0)) << 20;
    if (!fetchBare(size)) state.SkipWithError("download incomplete");
    for (auto _ : state) {
        if (!fetchBare(size)) state.SkipWithError("download incomplete");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_URLRequest(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0)) << 20;
    if (!fetchWrapped(size)) state.SkipWithError("download incomplete");
    for (auto _ : state) {
        if (!fetchWrapped(size)) state.SkipWithError("download incomplete");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

size_t countBytes(char*, size_t size, size_t count, void* bytes) {
    *static_cast<size_t*>(bytes) += size * count;
    return size * count;
}

// libcurl's own loop: one easy handle for every fetch, so its connection stays open.
void BM_Libcurl(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0)) << 20;
    CURL* easy = curl_easy_init();
    const std::string target = url(size);
    const std::string ca = g_certs + "/ca.pem";
    curl_slist* connectTo =
        curl_slist_append(nullptr, ("www.tarsek.com:443:127.0.0.1:" + std::to_string(g_port)).c_str());
    size_t bytes = 0;
    curl_easy_setopt(easy, CURLOPT_URL, target.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connectTo);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &countBytes);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &bytes);
    auto fetch = [&] {
        bytes = 0;
        return curl_easy_perform(easy) == CURLE_OK && bytes == size;
    };
    if (!fetch()) state.SkipWithError("download incomplete");
    for (auto _ : state) {
        if (!fetch()) state.SkipWithError("download incomplete");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    curl_easy_cleanup(easy);
    curl_slist_free_all(connectTo);
}

// More fetches of the small body, whose time a loaded machine disturbs more.
void registerFetches() {
    for (int64_t mib : kBodyMiB) {
        const int64_t fetches = mib == 10 ? 20 : 5;
        for (auto* b : {benchmark::RegisterBenchmark("BM_CefURLRequest", &BM_CefURLRequest),
                        benchmark::RegisterBenchmark("BM_Libcurl", &BM_Libcurl),
                        benchmark::RegisterBenchmark("BM_URLRequest", &BM_URLRequest)})
            b->Arg(mib)->Iterations(fetches)->UseRealTime()->Unit(benchmark::kMillisecond);
    }
}

double mibPerSecond(const RatioReporter& reporter, const char* benchmark, int64_t mib) {
    const std::string name = std::string(benchmark) + "/" + std::to_string(mib) + "/iterations:" +
                             std::to_string(mib == 10 ? 20 : 5) + "/real_time";
    return reporter.counter(name, "bytes_per_second") / (1 << 20);
}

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
    registerFetches();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (int64_t mib : kBodyMiB) {
        const double engine = mibPerSecond(reporter, "BM_CefURLRequest", mib);
        const double curl = mibPerSecond(reporter, "BM_Libcurl", mib);
        const double wrapped = mibPerSecond(reporter, "BM_URLRequest", mib);
        std::printf("%lld MiB: CefURLRequest %.0f MiB/s, libcurl %.0f MiB/s, URLRequest %.0f MiB/s\n",
                    static_cast<long long>(mib), engine, curl, wrapped);
        const std::string size = std::to_string(mib) + "MiB";
        printRatio("https-cefurlrequest-" + size, curl > 0 ? engine / curl : 0, ">=", 1.0);
        printRatio("https-urlrequest-" + size, engine > 0 ? wrapped / engine : 0, ">=", 0.9);
    }

    CefShutdown();
    server.stop();
    return 0;
}
