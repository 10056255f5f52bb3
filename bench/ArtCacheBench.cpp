// A cached 300 x 300 rendition of a 600 x 600 JPEG served through the album-art cache's
// resource-handler path (interception, lookup, the handler's headers and reads), from memory and
// from the picture's file after a restart (read, decoded, scaled, encoded), beside decoding and
// scaling the same JPEG with QImage alone; prints both ratios. A page showing a grid of covers
// asks for dozens of these at once.

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <cstdio>

#include "RatioReporter.h"
#include "content/ImageCache.h"

namespace {

const char kUrl[] = "https://images.tarsek.com/art/cover.jpg?vorlyn-cache-key=cover&vorlyn-width=300&vorlyn-height=300";

QString g_folder;
QByteArray g_jpeg;

QByteArray makeJpeg() {
    QImage image(600, 600, QImage::Format_RGB32);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 600; ++x)
            image.setPixel(x, y, qRgb((x * 7) % 256, (y * 5) % 256, ((x + y) * 3) % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

class NoCallback : public CefCallback {
public:
    void Continue() override {}
    void Cancel() override {}

private:
    IMPLEMENT_REFCOUNTING(NoCallback);
};

// One load of the art URL through the handler the cache gives; the bytes served.
int64_t serve(Vorlyn::Image::Cache& cache) {
    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->SetURL(kUrl);
    CefRefPtr<CefResourceHandler> handler = cache.getResourceHandler(nullptr, nullptr, request);
    CefRefPtr<CefCallback> callback = new NoCallback;
    handler->ProcessRequest(request, callback);
    CefRefPtr<CefResponse> response = CefResponse::Create();
    int64 length = 0;
    CefString redirect;
    handler->GetResponseHeaders(response, length, redirect);
    char piece[32768];
    int read = 0;
    int64_t total = 0;
    while (handler->ReadResponse(piece, sizeof piece, read, callback))
        total += read;
    return response->GetStatus() == 200 ? total : 0;
}

void BM_ArtCacheFromMemory(benchmark::State& state) {
    CefRefPtr<Vorlyn::Image::Cache> cache = new Vorlyn::Image::Cache(g_folder, g_folder + "/tmp");
    if (serve(*cache) == 0)
        state.SkipWithError("the rendition was not served");
    for (auto _ : state)
        benchmark::DoNotOptimize(serve(*cache));
}
BENCHMARK(BM_ArtCacheFromMemory)->Unit(benchmark::kMicrosecond);

// Each run is a restart: a cache that holds nothing in memory, only the file and its index.
void BM_ArtCacheFromDisk(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        CefRefPtr<Vorlyn::Image::Cache> cache = new Vorlyn::Image::Cache(g_folder, g_folder + "/tmp");
        state.ResumeTiming();
        if (serve(*cache) == 0)
            state.SkipWithError("the rendition was not served");
        state.PauseTiming();
        cache = nullptr;
        state.ResumeTiming();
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
    QTemporaryDir root;
    g_folder = root.path() + QStringLiteral("/Artwork Cache");
    QDir().mkpath(g_folder + QStringLiteral("/tmp"));
    g_jpeg = makeJpeg();
    {
        // The picture as the service delivered it: its file and index entry.
        CefRefPtr<Vorlyn::Image::Cache> cache = new Vorlyn::Image::Cache(g_folder, g_folder + "/tmp");
        cache->add(g_jpeg, QStringLiteral("image/jpeg"), QStringLiteral("cover"), 300, 300, QUrl(kUrl));
        if (!QFile::exists(g_folder + QStringLiteral("/cover.jpg")))
            return 1;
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
    return 0;
}
