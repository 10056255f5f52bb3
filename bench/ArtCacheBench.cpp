// A cached 300 x 300 rendition of a 600 x 600 JPEG served through the album-art cache's
// resource-handler path (interception, lookup, the handler's headers and reads), from memory and
// from the picture's file after a restart (read, decoded, scaled, encoded), beside decoding and
// scaling the same JPEG with QImage alone; prints both ratios. A page showing a grid of covers
// asks for dozens of these at once. Each load runs as the engine makes it: on its IO thread, whose
// handler answers a rendition it has to make from the file later, once the toolkit's thread pool
// has made it; the bench waits for the whole load, from the question to the last byte.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>

#include "ArtPicture.h"
#include "RatioReporter.h"
#include "content/ImageCache.h"
#include "net/CefUpdateTask.h"
#include "platform/cef/cef_app.h"

namespace {

const char kUrl[] = "https://images.tarsek.com/art/cover.jpg?vorlyn-cache-key=cover&vorlyn-width=300&vorlyn-height=300";

QString g_folder;
QByteArray g_jpeg;

// One load of the art URL through the handler the cache gives, on TID_IO: the handler is given the
// request, and once it continues (at once, or when its rendition is made) its headers and its
// reads are taken. `done` gets the bytes served, 0 when the answer was not a 200.
class ArtLoad : public CefCallback {
public:
    ArtLoad(CefRefPtr<Vorlyn::Image::Cache> cache, std::function<void(int64_t)> done)
        : m_cache(std::move(cache)), m_done(std::move(done)) {}

    void start() {
        m_request = CefRequest::Create();
        m_request->SetURL(kUrl);
        m_handler = m_cache->getResourceHandler(nullptr, nullptr, m_request);
        m_starting = true;
        const bool taken = m_handler->ProcessRequest(m_request, this);
        m_starting = false;
        if (!taken)
            finish(0);
        else if (m_continued)
            read();
    }
    void Continue() override {
        if (m_starting)
            m_continued = true;
        else
            read();
    }
    void Cancel() override { finish(0); }

private:
    void read() {
        if (!m_response) {
            m_response = CefResponse::Create();
            int64 length = 0;
            CefString redirect;
            m_handler->GetResponseHeaders(m_response, length, redirect);
        }
        char piece[32768];
        int got = 0;
        while (m_handler->ReadResponse(piece, sizeof piece, got, this)) {
            // Nothing yet: the handler continues when it has more.
            if (got == 0)
                return;
            m_total += got;
        }
        finish(m_response->GetStatus() == 200 ? m_total : 0);
    }
    void finish(int64_t served) {
        if (m_done)
            std::exchange(m_done, nullptr)(served);
        m_handler = nullptr;
    }

    CefRefPtr<Vorlyn::Image::Cache> m_cache;
    std::function<void(int64_t)> m_done;
    CefRefPtr<CefRequest> m_request;
    CefRefPtr<CefResourceHandler> m_handler;
    CefRefPtr<CefResponse> m_response;
    bool m_starting = false;
    bool m_continued = false;
    int64_t m_total = 0;
    IMPLEMENT_REFCOUNTING(ArtLoad);
};

// One load through the cache, waited for; the bytes served, 0 when none were, -1 when the load did
// not end within ten seconds.
int64_t serve(const CefRefPtr<Vorlyn::Image::Cache>& cache) {
    auto served = std::make_shared<std::promise<int64_t>>();
    std::future<int64_t> answer = served->get_future();
    CefRefPtr<ArtLoad> load = new ArtLoad(cache, [served](int64_t bytes) { served->set_value(bytes); });
    if (!CefPostTask(TID_IO, new Vorlyn::CefUpdateTask([load] { load->start(); })))
        return 0;
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        return -1;
    return answer.get();
}

const char* failure(int64_t served) {
    return served < 0 ? "the rendition was not served within 10 s" : "the rendition was not served";
}

void BM_ArtCacheFromMemory(benchmark::State& state) {
    CefRefPtr<Vorlyn::Image::Cache> cache = new Vorlyn::Image::Cache(g_folder, g_folder + "/tmp");
    // The first load makes the rendition from the file and keeps it in memory.
    const int64_t first = serve(cache);
    if (first <= 0)
        state.SkipWithError(failure(first));
    for (auto _ : state) {
        const int64_t served = serve(cache);
        if (served <= 0) {
            state.SkipWithError(failure(served));
            break;
        }
    }
}
BENCHMARK(BM_ArtCacheFromMemory)->Unit(benchmark::kMicrosecond);

// Each run is a restart: a cache that holds nothing in memory, only the file and its index.
void BM_ArtCacheFromDisk(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        CefRefPtr<Vorlyn::Image::Cache> cache = new Vorlyn::Image::Cache(g_folder, g_folder + "/tmp");
        state.ResumeTiming();
        const int64_t served = serve(cache);
        state.PauseTiming();
        cache = nullptr;
        state.ResumeTiming();
        if (served <= 0) {
            state.SkipWithError(failure(served));
            break;
        }
    }
}
BENCHMARK(BM_ArtCacheFromDisk)->Unit(benchmark::kMicrosecond);

void BM_QImageDecodeAndScale(benchmark::State& state) {
    for (auto _ : state) {
        QImage image;
        image.loadFromData(g_jpeg, "JPEG");
        benchmark::DoNotOptimize(image.scaled(300, 300, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
}
BENCHMARK(BM_QImageDecodeAndScale)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // The engine's threads, on which the handlers work as they do in the browser.
    CefSettings settings;
    settings.no_sandbox = true;
    if (!CefInitialize(CefMainArgs(argc, argv), settings, nullptr, nullptr)) {
        std::fprintf(stderr, "bench_art_cache: the engine did not start\n");
        return 1;
    }
    QTemporaryDir root;
    g_folder = root.path() + QStringLiteral("/Artwork Cache");
    QDir().mkpath(g_folder + QStringLiteral("/tmp"));
    g_jpeg = patternedJpeg(600);
    {
        // The picture as the service delivered it: its file and index entry.
        CefRefPtr<Vorlyn::Image::Cache> cache = new Vorlyn::Image::Cache(g_folder, g_folder + "/tmp");
        cache->add(g_jpeg, QStringLiteral("image/jpeg"), QStringLiteral("cover"), 300, 300, QUrl(kUrl));
        if (!QFile::exists(g_folder + QStringLiteral("/cover.jpg"))) {
            std::fprintf(stderr, "bench_art_cache: the cache did not store the picture's file\n");
            return 1;
        }
    }

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double memory = reporter.time("BM_ArtCacheFromMemory");
    const double disk = reporter.time("BM_ArtCacheFromDisk");
    const double peer = reporter.time("BM_QImageDecodeAndScale");
    std::printf("a 300x300 rendition of a 600x600 JPEG: from memory %.1f us, from disk %.1f us; QImage decode and "
                "scale %.1f us\n",
                memory, disk, peer);
    // From memory nothing is decoded: a small part of what decoding alone costs.
    printRatio("art_cache_memory_vs_qimage_decode_scale", peer > 0 ? memory / peer : 0, "<=", 0.1);
    // From disk the file is read, decoded, scaled and the rendition encoded: the encoding is what
    // it adds to QImage's work.
    printRatio("art_cache_disk_vs_qimage_decode_scale", peer > 0 ? disk / peer : 0, "<=", 3);
    benchmark::Shutdown();
    CefShutdown();
    return reporter.failed("bench_art_cache") ? 1 : 0;
}
