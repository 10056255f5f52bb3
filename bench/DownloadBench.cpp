// The page's download manager on a 100 MiB body over loopback HTTPS, from the request to the
// finished file with its hash, beside `curl -o` fetching the same URL into a file with the same
// trust and address mapping. Prints the time ratio (HTTP client / curl) and the peak resident
// memory of this process after the client's runs (the body must never be held in memory).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QFile>
#include <QVariantMap>

#include <cstdio>
#include <string>

#include "LoopbackBodyServer.h"
#include "RatioReporter.h"
#include "app/QtLoopManager.h"
#include "net/HTTPClient.h"
#include "platform/cef/cef_app.h"
#include "platform/cef/cef_runnable.h"

namespace {

constexpr size_t kBodyBytes = 100u << 20;
std::string g_folder;
int g_port = 0;

std::string url() { return "https://www.tarsek.com/big/" + std::to_string(kBodyBytes); }

void BM_HTTPClientDownload(benchmark::State& state) {
    for (auto _ : state) {
        bool succeeded = false;
        Vorlyn::Api::HTTPClient* client = nullptr;
        CefPostTask(TID_UI, NewCefRunnableFunction([&] {
                        client = new Vorlyn::Api::HTTPClient(nullptr);
                        QObject::connect(client, &Vorlyn::Api::HTTPClient::success, [&](uint, const QVariantMap&) {
                            succeeded = true;
                            CefQuitMessageLoop();
                        });
                        QObject::connect(client, &Vorlyn::Api::HTTPClient::failure,
                                         [](uint, const QVariantMap&) { CefQuitMessageLoop(); });
                        client->downloadFile(QString::fromStdString(url()),
                                             QString::fromStdString(g_folder + "/client/big.bin"));
                    }));
        CefRunMessageLoop();
        delete client;
        if (!succeeded)
            state.SkipWithError("download failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBodyBytes));
}

void BM_CurlCommand(benchmark::State& state) {
    const std::string cmd = "curl -s --http1.1 -o " + g_folder + "/curl.bin --cacert " + g_folder +
                            "/ca.pem --connect-to www.tarsek.com:443:127.0.0.1:" + std::to_string(g_port) + " " + url();
    for (auto _ : state) {
        if (system(cmd.c_str()) != 0)
            state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBodyBytes));
}

BENCHMARK(BM_HTTPClientDownload)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlCommand)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    LoopbackBodyServer server;
    if (!server.start(TARSEK_CERT_SCRIPT, "/tmp/tarsek-downloadbench-XXXXXX"))
        return 1;
    g_folder = server.folder();
    g_port = server.port();
    if (!server.initializeEngine(argv[0]))
        return 1;
    // The page's objects get their toolkit events as in the program.
    CefRefPtr<Vorlyn::QtLoopManager> loop = new Vorlyn::QtLoopManager;
    loop->startBrowserLoop();

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double client = reporter.time("BM_HTTPClientDownload/iterations:3/real_time");
    const double curl = reporter.time("BM_CurlCommand/iterations:3/real_time");
    if (client > 0 && curl > 0)
        printf("time ratio for 100 MiB (HTTP client / curl -o): %.2f  (%.0f ms vs %.0f ms)\n", client / curl, client, curl);
    printf("peak resident memory after the client's runs: %ld MiB\n", usage.ru_maxrss / 1024);

    CefShutdown();
    server.stop();
    return 0;
}
