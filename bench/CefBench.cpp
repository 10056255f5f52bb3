// The engine's two processes: process-message round trips between the browser and its renderer
// beside a socketpair ping-pong of the same bytes, and the latency of a task posted to an engine
// thread. The renderer runs in WebKit's web process, with this program's module.
//
// A round trip starts on TID_UI, which sends a message with one string argument of the payload's
// size to the renderer; the renderer's handler (TID_RENDERER) sends that message back, and the trip
// ends when the browser's handler has it on TID_UI: a hop from the channel's reader thread to the
// handler's thread on each side. The peer moves the same bytes (two per character, as strings
// cross) the same way: a thread writes a length-prefixed frame into a socketpair, the other end's
// reader thread reads it whole and hands the buffer to that side's own thread, which writes it
// back; the first side's reader hands the answer to the first thread. Each trip is timed alone,
// the engine's and the peer's in turn, and medians are compared, since a loaded machine puts
// outliers into a mean.
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EngineBench.h"
#include "RatioReporter.h"
#include "platform/cef/cef_runnable.h"

namespace {

using Clock = std::chrono::steady_clock;

// The payload sizes of the table, in characters, and the trips timed of each: fewer of the large
// ones keep the run short, and a median of 60 is still steady.
const int64_t kPayloads[] = {200, 20000, 200000, 2000000};
const int64_t kTrips[] = {2000, 1000, 300, 60};

Signal g_replies, g_tasks;
// TID_UI: when the probe in flight was sent, and how long its last trip took.
Clock::time_point g_sentAt;
double g_tripSeconds = 0;
CefRefPtr<CefProcessMessage> g_probe;

class Client : public BenchBrowserClient {
public:
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage>) override {
        g_tripSeconds = std::chrono::duration<double>(Clock::now() - g_sentAt).count();
        g_replies.notify();
        return true;
    }
    IMPLEMENT_REFCOUNTING(Client);
};

class App : public EngineBenchApp<Client> {
public:
    App() : EngineBenchApp("about:blank") {}
    // The renderer answers every message with the message itself.
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId,
                                  CefRefPtr<CefProcessMessage> message) override {
        return browser->SendProcessMessage(PID_BROWSER, message);
    }
    IMPLEMENT_REFCOUNTING(App);
};

void sendProbe() {
    g_sentAt = Clock::now();
    BenchBrowserClient::browser->SendProcessMessage(PID_RENDERER, g_probe);
}

// One side of the peer: a thread that takes the frames its reader hands over.
class PeerSide {
public:
    explicit PeerSide(int fd) : m_fd(fd), m_reader([this] { readLoop(); }) {}
    ~PeerSide() {
        ::shutdown(m_fd, SHUT_RDWR);
        m_reader.join();
        ::close(m_fd);
    }

    bool send(const std::vector<char>& frame) {
        const uint32_t n = static_cast<uint32_t>(frame.size());
        const char head[4] = {char(n), char(n >> 8), char(n >> 16), char(n >> 24)};
        return writeAll(head, 4) && writeAll(frame.data(), frame.size());
    }
    // The next frame the reader handed over; empty once the socket closed.
    std::vector<char> take() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_arrived.wait(lock, [this] { return !m_frames.empty() || m_closed; });
        if (m_frames.empty()) return {};
        std::vector<char> frame = std::move(m_frames.front());
        m_frames.pop_front();
        return frame;
    }

private:
    bool writeAll(const char* p, size_t n) {
        while (n > 0) {
            const ssize_t w = ::send(m_fd, p, n, MSG_NOSIGNAL);
            if (w <= 0) return false;
            p += w;
            n -= size_t(w);
        }
        return true;
    }
    bool readAll(char* p, size_t n) {
        while (n > 0) {
            const ssize_t r = ::recv(m_fd, p, n, 0);
            if (r <= 0) return false;
            p += r;
            n -= size_t(r);
        }
        return true;
    }
    void readLoop() {
        for (;;) {
            unsigned char head[4];
            if (!readAll(reinterpret_cast<char*>(head), 4)) break;
            std::vector<char> frame(uint32_t(head[0]) | uint32_t(head[1]) << 8 | uint32_t(head[2]) << 16 |
                                    uint32_t(head[3]) << 24);
            if (!readAll(frame.data(), frame.size())) break;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_frames.push_back(std::move(frame));
            m_arrived.notify_one();
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
        m_arrived.notify_one();
    }

    const int m_fd;
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<std::vector<char>> m_frames;
    bool m_closed = false;
    std::thread m_reader;
};

// One trip of the engine's: on TID_UI from the send to the answer's arrival; seconds.
double engineTrip() {
    const long expected = g_replies.counted() + 1;
    CefPostTask(TID_UI, NewCefRunnableFunction(&sendProbe));
    g_replies.waitFor(expected);
    return g_tripSeconds;
}

// The engine's trips and the peer's, alternately, so that both meet the same load of a shared
// machine; each iteration's manual time is the engine's trip.
void BM_RoundTrips(benchmark::State& state) {
    const size_t characters = static_cast<size_t>(state.range(0));
    g_probe = CefProcessMessage::Create("roundTrip");
    g_probe->GetArgumentList()->SetString(0, std::string(characters, 'x'));
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
        state.SkipWithError("no socketpair");
        return;
    }
    const std::vector<char> frame(characters * 2, 'x');
    std::vector<double> ours, peer;
    {
        PeerSide near(fds[0]), far(fds[1]);
        // The far side's own thread sends back every frame its reader hands it.
        std::thread echo([&far] {
            for (std::vector<char> f; !(f = far.take()).empty();)
                if (!far.send(f)) break;
        });
        for (auto _ : state) {
            ours.push_back(engineTrip());
            const Clock::time_point start = Clock::now();
            if (!near.send(frame) || near.take().size() != frame.size()) {
                state.SkipWithError("the peer's trip broke");
                break;
            }
            peer.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            state.SetIterationTime(ours.back());
        }
        ::shutdown(fds[0], SHUT_RDWR);
        echo.join();
    }
    state.counters["engine_median_us"] = median(ours) * 1e6;
    state.counters["peer_median_us"] = median(peer) * 1e6;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(characters) * 2 * 2);
    g_probe = nullptr;
}

void registerRoundTrips() {
    for (int i = 0; i < 4; ++i)
        benchmark::RegisterBenchmark("BM_RoundTrips", &BM_RoundTrips)
            ->Arg(kPayloads[i])
            ->Iterations(kTrips[i])
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
}

CefRefPtr<CefProcessMessage> dictionaryPayload() {
    // A typical payload: one dictionary at index 0.
    CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create("getItem_LocalStorageHandler");
    CefRefPtr<CefDictionaryValue> d = CefDictionaryValue::Create();
    d->SetString("key", "volume");
    d->SetInt("requestId", 17);
    d->SetString("value", std::string(200, 'x'));
    m->GetArgumentList()->SetDictionary(0, d);
    return m;
}

void BM_ProcessMessagePipelined(benchmark::State& state) {
    CefRefPtr<CefProcessMessage> m = dictionaryPayload();
    const int batch = 64;
    long expected = g_replies.counted();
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
    long expected = g_tasks.counted();
    for (auto _ : state) {
        CefPostTask(id, NewCefRunnableFunction(&notifyTask));
        g_tasks.waitFor(++expected);
    }
    state.SetLabel(id == TID_UI ? "TID_UI" : "TID_IO");
}
BENCHMARK(BM_PostedTaskLatency)->Arg(TID_UI)->Arg(TID_IO)->UseRealTime();

std::string tripName(int i) {
    return "BM_RoundTrips/" + std::to_string(kPayloads[i]) + "/iterations:" + std::to_string(kTrips[i]) + "/manual_time";
}

// The table over payloads, then the measures: the 200-byte and the 2 MB trip against the peer's,
// and how much faster than the peer's our trip grows from 20 KB to 2 MB (1.0: as linear as moving
// the bytes themselves, which the machine's caches and socket buffers do not keep exactly linear).
void printRoundTrips(const RatioReporter& reporter) {
    std::printf("\nround trip medians   %10s %10s %8s\n", "engine", "socketpair", "ratio");
    double ours[4] = {}, peer[4] = {};
    for (int i = 0; i < 4; ++i) {
        ours[i] = reporter.counter(tripName(i), "engine_median_us");
        peer[i] = reporter.counter(tripName(i), "peer_median_us");
        std::printf("%9lld characters %8.1f us %8.1f us %8.2f\n", static_cast<long long>(kPayloads[i]), ours[i], peer[i],
                    peer[i] > 0 ? ours[i] / peer[i] : 0.0);
    }
    printRatio("message-round-trip-200B-median", peer[0] > 0 ? ours[0] / peer[0] : 0, "<=", 1.5);
    printRatio("message-round-trip-2MB-median", peer[3] > 0 ? ours[3] / peer[3] : 0, "<=", 3.0);
    const double growth = ours[1] > 0 && peer[1] > 0 && peer[3] > 0 ? (ours[3] / ours[1]) / (peer[3] / peer[1]) : 0;
    printRatio("message-round-trip-growth-20KB-to-2MB", growth, "<=", 1.25);
}

}  // namespace

CefRefPtr<CefApp> benchRendererApp(int, char**) { return new App; }

int benchMain(int argc, char** argv) {
    // The UI loop owns the main thread; the benchmarks run beside it.
    return runEngineBench(
        argc, argv, new App,
        [&argc, argv] {
            benchmark::Initialize(&argc, argv);
            registerRoundTrips();
        },
        [] {
            BenchBrowserClient::loaded.waitFor(1);
            RatioReporter reporter;
            benchmark::RunSpecifiedBenchmarks(&reporter);
            BenchBrowserClient::browser->GetHost()->CloseBrowser(true);
            printRoundTrips(reporter);
        });
}
