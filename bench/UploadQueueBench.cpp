// The upload queue stores each track under a key of its own. This times one save as a track's
// state change causes it (the state message from the browser, the track archived, the LocalStorage
// message to the browser and its answer, each encoded and decoded as the process socket carries
// it, and the put into the browser's database) with 1,000 and 10,000 queued tracks, beside a peer
// that crosses the processes the same way without the program's handlers: the same three messages
// encoded and decoded, and a plain leveldb put of the same stored bytes under the same key into a
// database holding the same values, the two in turn in each iteration; and the time the browser's
// end of a save takes (TID_UI in the client), the 99th percentile. It counts the saves a progress
// report of a running upload causes and prints the saves per second that three uploads reporting
// progress cause (the uploader reports a track's progress at most once per 250 ms).

#include <benchmark/benchmark.h>

#include <leveldb/db.h>
#include <leveldb/options.h>

#include <QTemporaryDir>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "PlainDatabase.h"
#include "RatioReporter.h"
#include "cef/engine/values/ProcessMessageImpl.h"
#include "cef/engine/wire/Messages.h"
#include "ipc/CustomerInfo.h"
#include "ipc/ProcessMessageRouter.h"
#include "storage/BrowserStorageImpl.h"
#include "storage/LocalStorageMessages.h"
#include "storage/RendererStorageImpl.h"
#include "storage/StorageImplHolder.h"
#include "support/FakeBrowser.h"
#include "upload/DataMarshallSlave.h"
#include "upload/UploadApiObject.h"

namespace {

const int kSizes[] = {1000, 10000};
const int kUploads = 3;
// The uploader's shortest time between two progress reports of one upload.
const double kReportsPerSecondPerUpload = 1000.0 / 250.0;

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

namespace wire = cef_engine::wire;

// A message's way to the other process: encoded into a socket frame and decoded from it as the
// other process reads it. False when it does not cross.
bool cross(const CefString& name, CefRefPtr<CefListValue> arguments, wire::ProcessMessage& received) {
    std::string bytes;
    wire::Frame frame;
    return wire::encodeMessage(wire::ProcessMessage{1, name, arguments}, bytes) &&
           wire::decodeFrame(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), frame, nullptr) &&
           wire::decodeMessage(frame, received);
}

// Both processes' ends of the message layer in this one: a message sent to the other process
// crosses as above and is handed to the router as the other process would receive it. Counts the
// queue's stores, keeps every value stored and the last one, and the messages sent while
// `recording`; times the browser's handling of each message (less the renderer's handling of its
// answers, which runs inside it here).
class Loopback : public Vorlyn::Fixture::FakeBrowser {
public:
    Loopback() : FakeBrowser(1) {}

    bool SendProcessMessage(CefProcessId target, CefRefPtr<CefProcessMessage> message) override {
        const auto start = std::chrono::steady_clock::now();
        const double rendererBefore = m_rendererMs;
        const bool sent = deliver(target, message);
        const double elapsed = millisecondsSince(start);
        if (target == PID_BROWSER)
            browserMs.push_back(elapsed - (m_rendererMs - rendererBefore));
        else
            m_rendererMs += elapsed;
        return sent;
    }

    int stores = 0;
    std::vector<char> lastStored;
    std::string lastKey;
    std::map<std::string, std::vector<char>> stored;
    std::vector<double> browserMs;  // per message handled by the browser
    bool recording = false;
    std::vector<CefRefPtr<CefProcessMessage>> sent;

private:
    bool deliver(CefProcessId target, CefRefPtr<CefProcessMessage> message) {
        if (recording)
            sent.push_back(message);
        wire::ProcessMessage received;
        if (!cross(message->GetName(), message->GetArgumentList(), received))
            return false;
        if (received.name == Vorlyn::LocalStorageMessage::kSetValue) {
            ++stores;
            const Vorlyn::StorageItem item = Vorlyn::storageItemFromMessage(received.args);
            lastStored = item.data;
            lastKey = item.key.text();
            stored[lastKey] = item.data;
        }
        return Vorlyn::ProcessMessageRouter::instance().OnProcessMessageReceived(
            this, target == PID_BROWSER ? PID_RENDERER : PID_BROWSER,
            cef_engine::receivedProcessMessage(received.name, received.args));
    }

    double m_rendererMs = 0;
};

// The browser's coordinator is not part of this: the commands it would get are dropped.
class NoCoordinator : public Vorlyn::Upload::DataMarshallSlave::Observer {
public:
    void onNewUpload(const boost::filesystem::path&, int) override {}
    void resumeUpload(const boost::filesystem::path&, int) override {}
    void fixBadMatch(const boost::filesystem::path&, const Foundation::WString&) override {}
    void lookUpObjectId(const boost::filesystem::path&, int) override {}
    void cancelUpload(const boost::filesystem::path&) override {}
    void onStopQueue() override {}
    void onCancelQueue() override {}
    void setSimultaneousUploads(int) override {}
};

// The renderer's upload module with `tracks` queued tracks, most of them done, three uploading,
// the rest waiting, stored by the browser's database; and the browser's end of the upload
// messages.
class Rig {
public:
    explicit Rig(int tracks) {
        Vorlyn::ProcessMessageRouter::instance().setBrowser(loopback);
        m_database = std::make_unique<Vorlyn::BrowserStorageImpl>(m_dir.path().toStdString());
        Vorlyn::StorageImplHolder::instance().setImpl(std::make_unique<Vorlyn::RendererStorageImpl>());
        Vorlyn::StorageImplHolder::instance().signalReady();
        m_module = new Vorlyn::Upload::ApiObject(nullptr);
        Vorlyn::CustomerInfo::instance().setCustomerInfo("C1", "M1", "D1", false, false, 0);
        std::vector<boost::filesystem::path> paths;
        for (int i = 0; i < tracks; ++i)
            paths.push_back("/home/listener/Music/Artist " + std::to_string(i / 120) + "/Album " +
                            std::to_string(i / 12) + "/" + std::to_string(1 + i % 12) + " Title of song " +
                            std::to_string(i) + ".mp3");
        queue().addTracks(paths.begin(), paths.end());
        int i = 0;
        for (const auto& entry : queue().tracks()) {
            Vorlyn::Upload::Track& track = *entry.second;
            track.metadata.title = Foundation::WString(L"Title of song " + std::to_wstring(i));
            track.metadata.artist = Foundation::WString(L"Artist " + std::to_wstring(i / 120));
            track.metadata.album = Foundation::WString(L"Album " + std::to_wstring(i / 12));
            track.metadata.duration = 180 + i % 120;
            if (i < kUploads) {
                track.state = L"UploadInProgress";
                m_uploading.push_back(entry.first);
            } else if (i < tracks * 3 / 4) {
                track.state = L"TrackSuccessful";
                track.objectId = "0f8e4a2c-5d1b-4c3e-9a7f-" + std::to_string(100000000000 + i);
                track.importStatus = i % 2 ? Vorlyn::Upload::IMPORTED : Vorlyn::Upload::UPLOADED;
            } else {
                track.state = L"Initial";
            }
            ++i;
        }
        queue().save();
    }
    ~Rig() {
        m_module = nullptr;
        Vorlyn::CustomerInfo::instance().setCustomerInfo("", "", "", false, false, 0);
        Vorlyn::StorageImplHolder::instance().setImpl(nullptr);
        m_database.reset();
        Vorlyn::ProcessMessageRouter::instance().clearBrowser(loopback);
    }

    Vorlyn::Upload::TrackQueue& queue() { return m_module->queue(); }
    // A progress report of one of the running uploads, sent by the browser.
    void reportProgress(int upload, int percent) {
        m_slave.sendTrackState(boost::make_shared<Vorlyn::Upload::UploadingState>(m_uploading[upload], percent));
    }
    // A step of one of the running uploads, sent by the browser: matching or uploading.
    void changeState(int upload, bool matching) {
        if (matching)
            m_slave.sendTrackState(boost::make_shared<Vorlyn::Upload::MatchInProgress>(m_uploading[upload]));
        else
            m_slave.sendTrackState(boost::make_shared<Vorlyn::Upload::UploadInProgress>(m_uploading[upload]));
    }

    CefRefPtr<Loopback> loopback = new Loopback;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Vorlyn::BrowserStorageImpl> m_database;
    CefRefPtr<Vorlyn::Upload::ApiObject> m_module;
    NoCoordinator m_coordinator;
    Vorlyn::Upload::DataMarshallSlave m_slave{&m_coordinator};
    std::vector<boost::filesystem::path> m_uploading;
};

// The value below which the fraction `share` of `values` lies; 0 for none.
double percentile(std::vector<double> values, double share) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(share * double(values.size())))];
}

// One save as a track's state change causes it (the state sent by the browser, then the save), and
// its peer: the messages of one such save crossing again, and the plain put of the bytes stored.
void BM_QueueSave(benchmark::State& state) {
    Rig rig(static_cast<int>(state.range(0)));
    if (rig.queue().tracks().size() != static_cast<size_t>(state.range(0)) || rig.loopback->lastStored.empty()) {
        state.SkipWithError("the queue was not filled and stored");
        return;
    }
    QTemporaryDir plainDir;
    std::unique_ptr<leveldb::DB> plain = plainDatabase(plainDir.path().toStdString(), rig.loopback->stored);
    if (!plain) {
        state.SkipWithError("no plain database");
        return;
    }
    // The state, the LocalStorage request and its answer; then the upload's state as it was.
    rig.loopback->recording = true;
    rig.changeState(0, true);
    rig.loopback->recording = false;
    const std::vector<CefRefPtr<CefProcessMessage>> crossings = rig.loopback->sent;
    rig.changeState(0, false);
    if (crossings.size() != 3) {
        state.SkipWithError("a save did not send three messages");
        return;
    }
    const int storesBefore = rig.loopback->stores;
    rig.loopback->browserMs.clear();
    int64_t changes = 0;
    bool crossed = true;
    const Turns turns = alternate(
        state,
        [&rig, &changes] {
            rig.changeState(static_cast<int>(changes % kUploads), changes / kUploads % 2 == 0);
            ++changes;
        },
        [&rig, &plain, &crossings, &crossed] {
            for (const CefRefPtr<CefProcessMessage>& message : crossings) {
                wire::ProcessMessage received;
                crossed = cross(message->GetName(), message->GetArgumentList(), received) && crossed;
            }
            const std::vector<char>& bytes = rig.loopback->lastStored;
            plain->Put(leveldb::WriteOptions(), rig.loopback->lastKey, leveldb::Slice(bytes.data(), bytes.size()));
        });
    if (rig.loopback->stores - storesBefore != changes)
        state.SkipWithError("a state change did not save once");
    if (!crossed)
        state.SkipWithError("a message of the peer did not cross");
    state.counters["stored_bytes"] = double(rig.loopback->lastStored.size());
    // The 99th percentile rather than the longest: on a loaded machine the longest of ten thousand
    // is a preemption, the same for the peer.
    state.counters["browser_p99_ms"] = percentile(rig.loopback->browserMs, 0.99);
    state.counters["peer_p99_ms"] = percentile(turns.peerMs, 0.99);
}
BENCHMARK(BM_QueueSave)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);

// One progress report, with whatever saving it causes.
void BM_ProgressReport(benchmark::State& state) {
    Rig rig(static_cast<int>(state.range(0)));
    const int storesBefore = rig.loopback->stores;
    int64_t reports = 0;
    for (auto _ : state) {
        rig.reportProgress(static_cast<int>(reports % kUploads), 1 + static_cast<int>(reports / kUploads % 99));
        ++reports;
    }
    state.counters["saves_per_report"] = double(rig.loopback->stores - storesBefore) / double(reports);
}
BENCHMARK(BM_ProgressReport)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(0.5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (int size : kSizes) {
        const std::string arg = "/" + std::to_string(size) + "/min_time:0.500";
        const std::string saves = "BM_QueueSave" + arg + "/manual_time";
        const double save = reporter.counter(saves, "ours_median_ms");
        const double plain = reporter.counter(saves, "peer_median_ms");
        const double browserP99 = reporter.counter(saves, "browser_p99_ms");
        const double plainP99 = reporter.counter(saves, "peer_p99_ms");
        const double report = reporter.time("BM_ProgressReport" + arg);
        const double bytes = reporter.counter(saves, "stored_bytes");
        const double savesPerReport = reporter.counter("BM_ProgressReport" + arg, "saves_per_report");
        if (save <= 0 || plain <= 0 || report <= 0)
            continue;
        const double reportsPerSecond = kUploads * kReportsPerSecondPerUpload;
        std::printf("%d tracks: a save stores %.0f bytes; one save %.4f ms (median), %.1f times its messages crossing "
                    "and a plain leveldb put of the same bytes (%.4f ms); 99%% of the browser's ends of a save took at "
                    "most %.3f ms, of the peer's %.3f ms\n",
                    size, bytes, save, save / plain, plain, browserP99, plainP99);
        std::printf("%d tracks: %d uploads reporting progress (%.0f reports per second) cause %.1f saves per second; "
                    "their reports take %.1f ms of every second\n",
                    size, kUploads, reportsPerSecond, reportsPerSecond * savesPerReport, reportsPerSecond * report);
        printRatio("upload_queue_save_" + std::to_string(size) + "_vs_crossing_and_leveldb_put", save / plain, "<=", 2.0);
        printRatio("upload_queue_save_" + std::to_string(size) + "_ui_p99_of_4ms", browserP99 / 4.0, "<=", 1.0);
    }
    printRatio("upload_queue_save_1000_of_16ms_frame",
               reporter.counter("BM_QueueSave/1000/min_time:0.500/manual_time", "ours_median_ms") / 16.0, "<", 1.0);
    benchmark::Shutdown();
    return 0;
}
