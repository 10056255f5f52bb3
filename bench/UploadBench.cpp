// The cloud upload's file transport sending a 200 MB file to the stand-in's upload endpoint over
// loopback HTTPS, from the start of the transfer to its result on the IO thread, beside `curl -T`
// sending the same file to the same endpoint with the same trust and address mapping (the
// stand-in reads both bodies the same way, hashing them as they come). Prints the time ratio
// (transport / curl) and the peak resident memory of this process after the transport's runs:
// the file must stream from disk, never be held.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "ProgramBench.h"
#include "RatioReporter.h"
#include "upload/UploadTask.h"
#include "platform/cef/cef_app.h"
#include "net/CefUpdateTask.h"

namespace {

constexpr uint64_t kFileBytes = 200ull * 1000 * 1000;
const std::string kEndpoint = "https://www.tarsek.com/standin/upload/bench";
std::string g_file;
std::string g_port;

// The transfer's result, waited for on the benchmark thread.
class Result : public Vorlyn::Upload::UploadClient {
public:
    void OnUploadSuccess(const std::vector<unsigned char>&) override { finish(true); }
    void OnUploadProgress(uint64_t, uint64_t) override {}
    void OnUploadFailure(const Foundation::WString&, unsigned int, const Foundation::WString&,
                         const Foundation::WString&, const std::vector<unsigned char>&) override {
        finish(false);
    }
    bool wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [this] { return m_finished; });
        return m_succeeded;
    }

private:
    void finish(bool succeeded) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
        m_succeeded = succeeded;
        m_done.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    bool m_succeeded = false;
    IMPLEMENT_REFCOUNTING(Result);
};

void BM_TransportUpload(benchmark::State& state) {
    Vorlyn::Upload::UploadRequestInfo info;
    info.url = Foundation::WString(kEndpoint);
    info.filePath = Foundation::WString(g_file);
    info.httpMethod = L"PUT";
    info.headers = {{L"Content-Type", L"audio/mpeg"}};
    for (auto _ : state) {
        CefRefPtr<Result> result = new Result;
        CefPostTask(TID_IO, new Vorlyn::CefUpdateTask(
                                [&info, result] { Vorlyn::Upload::UploadTask::create(TID_IO, info, result); }));
        if (!result->wait())
            state.SkipWithError("the transport's upload failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}

void BM_CurlUpload(benchmark::State& state) {
    const std::string command = "curl -s -f --http1.1 -o /dev/null -H 'Content-Type: audio/mpeg' -T " + g_file +
                                " --cacert " TARSEK_TEST_CERTS "/ca.pem --connect-to www.tarsek.com:443:127.0.0.1:" +
                                g_port + " " + kEndpoint;
    for (auto _ : state) {
        if (system(command.c_str()) != 0)
            state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}

BENCHMARK(BM_TransportUpload)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlUpload)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// Bytes no codec or link would shrink.
bool writeFile(const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    std::mt19937_64 random(42);
    std::vector<uint64_t> block(1 << 16);
    for (uint64_t written = 0; written < kFileBytes && out;) {
        for (uint64_t& word : block)
            word = random();
        const uint64_t n = std::min<uint64_t>(kFileBytes - written, block.size() * sizeof(uint64_t));
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        written += n;
    }
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QTemporaryDir folder;
    g_file = folder.filePath("upload.bin").toStdString();
    if (!folder.isValid() || !writeFile(g_file)) {
        std::fprintf(stderr, "the file to upload cannot be written\n");
        return 1;
    }
    std::vector<std::string> switches;
    const Child standin = startStandin(TARSEK_STANDIN, TARSEK_TEST_CERTS, std::chrono::seconds(30), switches);
    if (standin.pid < 0) {
        std::fprintf(stderr, "the stand-in did not start\n");
        return 1;
    }
    g_port = switches[0].substr(switches[0].rfind(':') + 1);
    // Every upload to the endpoint is taken, whatever its slot. The script goes with an empty body: the
    // stand-in's server refuses a POST that gives no length.
    const std::string script = "curl -s -f -o /dev/null -d '' --cacert " TARSEK_TEST_CERTS
                               "/ca.pem --connect-to www.tarsek.com:443:127.0.0.1:" + g_port +
                               " 'https://www.tarsek.com/standin/script/upload?answer=200'";
    std::vector<std::string> words = {argv[0]};
    words.insert(words.end(), switches.begin(), switches.end());
    std::vector<char*> av;
    for (std::string& word : words)
        av.push_back(word.data());
    CefSettings settings;
    settings.no_sandbox = true;
    if (system(script.c_str()) != 0 ||
        !CefInitialize(CefMainArgs(static_cast<int>(av.size()), av.data()), settings, nullptr, nullptr)) {
        std::fprintf(stderr, "the stand-in or the engine did not start\n");
        kill(standin.pid, SIGTERM);
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double transport = reporter.time("BM_TransportUpload/iterations:3/real_time");
    const double curl = reporter.time("BM_CurlUpload/iterations:3/real_time");
    if (transport > 0 && curl > 0)
        std::printf("time ratio for 200 MB (transport / curl -T): %.2f  (%.0f ms vs %.0f ms, %.0f vs %.0f MB/s)\n",
                    transport / curl, transport, curl, kFileBytes / 1e3 / transport, kFileBytes / 1e3 / curl);
    std::printf("peak resident memory after the transport's runs: %ld MiB\n", usage.ru_maxrss / 1024);

    CefShutdown();
    kill(standin.pid, SIGTERM);
    waitForExit(standin.pid);
    return 0;
}
