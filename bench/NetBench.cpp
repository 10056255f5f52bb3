// The network's download speed: bodies of 10 and 100 MiB over loopback HTTPS through
// CefURLRequest, beside libcurl fetching the same URL in a plain loop in this process with the same
// trust and address mapping; and the same bodies through the program's URLRequest (id, statistics,
// collected body, retry policy) beside a bare CefURLRequest whose client keeps the body in a buffer
// like URLRequest's. Keeping a body costs its fresh memory, which where the kernel runs virtualised
// can take as long as the transfer: both pay it, so the ratio weighs the request's own layers, and
// the printed medians show the cost beside the bare request that only counts. All sides keep their
// connection: one untimed fetch opens it before the timed ones, and the fetches take turns. Prints
// the throughput ratios of the medians (engine / libcurl, URLRequest / bare request keeping the
// body).
#include <benchmark/benchmark.h>

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "LoopbackBodyServer.h"
#include "RatioReporter.h"
#include "Util/src/HugePages.h"
#include "net/NoRetryPolicy.h"
#include "net/URLRequest.h"
#include "platform/cef/cef_app.h"
#include "platform/cef/cef_runnable.h"
#include "platform/cef/cef_urlrequest.h"

namespace {

const int64_t kBodyMiB[] = {10, 100};
std::string g_certs;
int g_port = 0;

// A bare request's client: counts the bytes or keeps them, in a vector sized from the response's
// Content-Length on the pages URLRequest asks for, so that both pay the same for the body's memory.
class Counter : public CefURLRequestClient {
public:
    explicit Counter(bool keep) : m_keep(keep) {}
    size_t bytes = 0;
    int error = 0;
    void OnRequestComplete(CefRefPtr<CefURLRequest> r) override {
        error = r->GetRequestError();
        if (m_keep) bytes = m_body.size();
        CefQuitMessageLoop();
    }
    void OnUploadProgress(CefRefPtr<CefURLRequest>, int64, int64) override {}
    void OnDownloadProgress(CefRefPtr<CefURLRequest>, int64, int64) override {}
    void OnDownloadData(CefRefPtr<CefURLRequest> r, const void* data, size_t n) override {
        if (!m_keep) {
            bytes += n;
            return;
        }
        if (m_body.empty()) {
            m_body.reserve(std::stoull(r->GetResponse()->GetHeader("Content-Length").ToString()));
            Vorlyn::adviseHugePages(m_body.data(), m_body.capacity());
        }
        m_body.insert(m_body.end(), static_cast<const char*>(data), static_cast<const char*>(data) + n);
    }
    bool GetAuthCredentials(bool, const CefString&, int, const CefString&, const CefString&,
                            CefRefPtr<CefAuthCallback>) override {
        return false;
    }

private:
    const bool m_keep;
    std::vector<char> m_body;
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

// One fetch through a bare CefURLRequest whose client counts or keeps the body; true when the
// whole body came.
bool fetchBare(size_t size, bool keep) {
    CefRefPtr<Counter> counter = new Counter(keep);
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

size_t countBytes(char*, size_t size, size_t count, void* bytes) {
    *static_cast<size_t*>(bytes) += size * count;
    return size * count;
}

// libcurl's own loop: one easy handle for every fetch, so its connection stays open.
class PlainCurl {
public:
    explicit PlainCurl(size_t size)
        : m_easy(curl_easy_init()), m_size(size), m_url(url(size)), m_ca(g_certs + "/ca.pem"),
          m_connectTo(curl_slist_append(nullptr, ("www.tarsek.com:443:127.0.0.1:" + std::to_string(g_port)).c_str())) {
        curl_easy_setopt(m_easy, CURLOPT_URL, m_url.c_str());
        curl_easy_setopt(m_easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(m_easy, CURLOPT_CAINFO, m_ca.c_str());
        curl_easy_setopt(m_easy, CURLOPT_CONNECT_TO, m_connectTo);
        curl_easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, &countBytes);
        curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, &m_bytes);
    }
    ~PlainCurl() {
        curl_easy_cleanup(m_easy);
        curl_slist_free_all(m_connectTo);
    }
    PlainCurl(const PlainCurl&) = delete;
    PlainCurl& operator=(const PlainCurl&) = delete;

    bool fetch() {
        m_bytes = 0;
        return curl_easy_perform(m_easy) == CURLE_OK && m_bytes == m_size;
    }

private:
    CURL* m_easy;
    const size_t m_size;
    const std::string m_url, m_ca;
    curl_slist* m_connectTo;
    size_t m_bytes = 0;
};

using Clock = std::chrono::steady_clock;

// The four fetches in turn, so that each meets the same load of a shared machine; one untimed
// round opens the connections first. Each iteration's manual time is the bare request's.
void BM_Downloads(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0)) << 20;
    PlainCurl curl(size);
    if (!fetchBare(size, false) || !curl.fetch() || !fetchBare(size, true) || !fetchWrapped(size)) {
        state.SkipWithError("download incomplete");
        return;
    }
    std::vector<double> bare, plain, kept, wrapped;
    const auto timed = [](std::vector<double>& times, const std::function<bool()>& fetch) {
        const Clock::time_point start = Clock::now();
        const bool whole = fetch();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        return whole;
    };
    for (auto _ : state) {
        // The two that keep the body swap places each time: the kernel hands the memory a body
        // just freed to the next one faster than it finds fresh huge pages.
        const bool keptFirst = bare.size() % 2 == 0;
        const auto keep = [&] { return timed(kept, [size] { return fetchBare(size, true); }); };
        const auto wrap = [&] { return timed(wrapped, [size] { return fetchWrapped(size); }); };
        if (!timed(bare, [size] { return fetchBare(size, false); }) || !timed(plain, [&curl] { return curl.fetch(); }) ||
            !(keptFirst ? keep() && wrap() : wrap() && keep())) {
            state.SkipWithError("download incomplete");
            break;
        }
        state.SetIterationTime(bare.back() / 1000);
    }
    state.counters["cefurlrequest_ms"] = median(bare);
    state.counters["libcurl_ms"] = median(plain);
    state.counters["kept_ms"] = median(kept);
    state.counters["urlrequest_ms"] = median(wrapped);
}

// More fetches of the small body, whose time a loaded machine disturbs more.
int64_t fetchesOf(int64_t mib) { return mib == 10 ? 20 : 10; }

void registerDownloads() {
    for (int64_t mib : kBodyMiB)
        benchmark::RegisterBenchmark("BM_Downloads", &BM_Downloads)
            ->Arg(mib)
            ->Iterations(fetchesOf(mib))
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    LoopbackBodyServer server;
    if (!server.start(TARSEK_CERT_SCRIPT, "/tmp/tarsek-netbench-XXXXXX")) return 1;
    g_certs = server.folder();
    g_port = server.port();
    if (!server.initializeEngine(argv[0])) return 1;

    benchmark::Initialize(&argc, argv);
    registerDownloads();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (int64_t mib : kBodyMiB) {
        const std::string name = "BM_Downloads/" + std::to_string(mib) + "/iterations:" + std::to_string(fetchesOf(mib)) +
                                 "/manual_time";
        const double engine = reporter.counter(name, "cefurlrequest_ms");
        const double curl = reporter.counter(name, "libcurl_ms");
        const double kept = reporter.counter(name, "kept_ms");
        const double wrapped = reporter.counter(name, "urlrequest_ms");
        std::printf("%lld MiB, median ms: CefURLRequest %.1f, libcurl %.1f, CefURLRequest keeping the body %.1f, "
                    "URLRequest %.1f\n",
                    static_cast<long long>(mib), engine, curl, kept, wrapped);
        // Throughputs: ours to the peer's.
        const std::string size = std::to_string(mib) + "MiB";
        printRatio("https-cefurlrequest-" + size, engine > 0 ? curl / engine : 0, ">=", 1.0);
        // Both keep the body they fetched: the request's own layers are what the ratio weighs.
        printRatio("https-urlrequest-" + size, wrapped > 0 ? kept / wrapped : 0, ">=", 0.9);
    }

    CefShutdown();
    server.stop();
    return 0;
}
