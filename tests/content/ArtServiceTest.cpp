// The album-art cache against the stand-in's pictures, with the engine's browser-side threads in
// this process: art loads answered by fetching, scaling and storing, fetches refused or ending
// without an answer, bodies cut short or too long, held art scaled off the IO thread, the
// service's placeholder, a prefetch, and the local-art chain on the engine's manual clock.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <condition_variable>
#include <mutex>
#include <string>

#include "app/ProgramFixture.h"
#include "content/ArtDecoder.h"
#include "content/ImageCache.h"
#include "net/CefUpdateTask.h"
#include "net/ServiceFixture.h"
#include "platform/cef/cef_app.h"
#include "platform/cef/cef_process_message.h"
#include "support/RecordCatcher.h"

using namespace Vorlyn;
using Vorlyn::Image::Cache;

namespace {

class WaitingCallback : public CefCallback {
public:
    void Continue() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_continued;
        m_changed.notify_all();
    }
    void Cancel() override {}
    int continued() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_continued;
    }
    bool waitForContinue() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(Fixture::kWaitMs), [this] { return m_continued > 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_continued = 0;
    IMPLEMENT_REFCOUNTING(WaitingCallback);
};

struct Served {
    int status = 0;
    std::string mimeType;
    QByteArray body;
    CefResponse::HeaderMap headers;
    std::string header(const char* name) const {
        const auto found = headers.find(name);
        return found == headers.end() ? "(none)" : found->second.ToString();
    }
};

// A square PNG of one colour.
QByteArray filledPng(int side, Qt::GlobalColor color) {
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

int hits(const std::string& path) {
    const QJsonObject counts = QJsonDocument::fromJson(QByteArray::fromStdString(NetTest::standinGet("/standin/received/art"))).object();
    return counts.value(QString::fromStdString(path)).toInt();
}

class ArtService : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(m_dir.path() + "/tmp"));
        m_cache = new Cache(m_dir.path(), m_dir.path() + "/tmp");
    }

    // Loads `url` as the browser's request handler does, on the IO thread, and reads the answer.
    Served load(const std::string& url) {
        CefRefPtr<WaitingCallback> callback = new WaitingCallback;
        return read(url, startLoad(url, callback), callback);
    }
    // Asks the cache for the handler of `url` and its answer, on the IO thread.
    CefRefPtr<CefResourceHandler> startLoad(const std::string& url, CefRefPtr<WaitingCallback> callback) {
        CefRefPtr<CefResourceHandler> handler;
        EXPECT_TRUE(NetTest::runOn(TID_IO, [&] {
            CefRefPtr<CefRequest> request = CefRequest::Create();
            request->SetURL(url);
            EXPECT_TRUE(m_cache->handlesRequest(nullptr, nullptr, request)) << url;
            handler = m_cache->getResourceHandler(nullptr, nullptr, request);
            handler->ProcessRequest(request, callback);
        }));
        return handler;
    }
    // Waits for the answer and reads it as the engine does, on the IO thread.
    Served read(const std::string& url, CefRefPtr<CefResourceHandler> handler, CefRefPtr<WaitingCallback> callback) {
        EXPECT_TRUE(callback->waitForContinue()) << url << ": the page's request is answered";
        Served served;
        EXPECT_TRUE(NetTest::runOn(TID_IO, [&] {
            CefRefPtr<CefResponse> response = CefResponse::Create();
            int64 length = -1;
            CefString redirect;
            handler->GetResponseHeaders(response, length, redirect);
            served.status = response->GetStatus();
            served.mimeType = response->GetMimeType().ToString();
            response->GetHeaderMap(served.headers);
            char piece[4096];
            int read = 0;
            while (handler->ReadResponse(piece, sizeof piece, read, callback))
                served.body.append(piece, read);
            EXPECT_EQ(length, served.body.size()) << url;
        }));
        return served;
    }

    QTemporaryDir m_dir;
    CefRefPtr<Cache> m_cache;
};

TEST_F(ArtService, FetchesScalesAndStoresWhatItDoesNotHold) {
    const std::string art = "https://www.tarsek.com/standin/art/";
    const struct {
        std::string url;
        int status;
        const char* mimeType;
        QSize size;  // of the picture served; invalid: no body
        const char* key;  // held afterwards; null: none
    } cases[] = {
        {art + "a.jpg?vorlyn-cache-key=a1&vorlyn-width=100&vorlyn-height=100", 200, "image/jpeg", QSize(100, 100), "a1"},
        {art + "p.png?vorlyn-cache-key=p1", 200, "image/png", QSize(600, 600), "p1"},
        {art + "x.html?vorlyn-cache-key=h1", 404, "", QSize(), nullptr},
        {art + "x.gif?vorlyn-cache-key=g1&vorlyn-width=10&vorlyn-height=10", 404, "", QSize(), nullptr},
        {art + "missing?vorlyn-cache-key=m1", 404, "", QSize(), nullptr},
        // The placeholder is not stored; without the key's local art the page gets an empty body.
        {art + "no-image.png?vorlyn-cache-key=n1", 200, "image/png", QSize(), nullptr},
        // Nothing answers at all: the page still gets its 404.
        {"https://refused.tarsek.com/standin/art/a.jpg?vorlyn-cache-key=r1", 404, "", QSize(), nullptr},
        // A download cut short is not stored: the page gets an empty body with the fetched status.
        {art + "c-truncated.jpg?vorlyn-cache-key=c1&vorlyn-width=100&vorlyn-height=100", 200, "", QSize(), nullptr},
        // A size above the picture's own gets the picture as it is.
        {art + "b.jpg?vorlyn-cache-key=b1&vorlyn-width=16000&vorlyn-height=16000", 200, "image/jpeg", QSize(600, 600), "b1"},
    };
    for (const auto& c : cases) {
        const Served served = load(c.url);
        EXPECT_EQ(served.status, c.status) << c.url;
        EXPECT_EQ(served.body.isEmpty(), !c.size.isValid()) << c.url;
        if (c.size.isValid()) {
            EXPECT_EQ(served.mimeType, c.mimeType) << c.url;
            EXPECT_EQ(Image::decodeArt(served.body).size(), c.size) << c.url;
            EXPECT_EQ(served.header("Cache-Control"), "max-age=31556926") << c.url;
            EXPECT_EQ(served.header("Content-Length"), std::to_string(served.body.size())) << c.url;
        }
        if (c.key) {
            EXPECT_TRUE(m_cache->contains(c.key)) << c.url;
        }
    }
    EXPECT_FALSE(m_cache->contains("n1"));
    EXPECT_FALSE(m_cache->contains("n1-local"));
    EXPECT_FALSE(m_cache->contains("c1"));
    // Another size of a held picture comes from memory, scaled from the received bytes.
    const int fetched = hits("/standin/art/a.jpg");
    const Served again = load(art + "a.jpg?vorlyn-cache-key=a1&vorlyn-width=50&vorlyn-height=50");
    EXPECT_EQ(Image::decodeArt(again.body).size(), QSize(50, 50));
    EXPECT_EQ(hits("/standin/art/a.jpg"), fetched);
    EXPECT_TRUE(QFile::exists(m_dir.path() + "/a1.jpg"));
}

TEST_F(ArtService, ABodyPastTheBoundIsRefusedWithOneLineAndNotStored) {
    TestSupport::RecordCatcher records;
    const Served served = load("https://www.tarsek.com/standin/art/o-oversized.jpg?vorlyn-cache-key=o1");
    EXPECT_EQ(served.status, 404);
    EXPECT_TRUE(served.body.isEmpty());
    EXPECT_FALSE(m_cache->contains("o1"));
    const auto refused = records.events("artBodyTooLarge");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].metadata().value("limit").toInt(), Image::kMaxArtBytes);
    EXPECT_TRUE(records.events("artRequestFailed").empty()) << "the cancelled fetch's end is not logged again";
}

TEST_F(ArtService, HeldArtIsScaledOffTheIoThread) {
    m_cache->add(filledPng(400, Qt::darkGreen), "image/png", "held", 0, 0, QUrl());

    // Every thread of the pool waits, so work handed to it cannot run until the test says so.
    QThreadPool* pool = QThreadPool::globalInstance();
    std::mutex mutex;
    std::condition_variable changed;
    int waiting = 0;
    bool released = false;
    for (int i = 0; i < pool->maxThreadCount(); ++i) {
        pool->start([&] {
            std::unique_lock<std::mutex> lock(mutex);
            ++waiting;
            changed.notify_all();
            changed.wait_for(lock, std::chrono::milliseconds(Fixture::kWaitMs), [&] { return released; });
        });
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::milliseconds(Fixture::kWaitMs),
                                     [&] { return waiting == pool->maxThreadCount(); }));
    }
    const std::string url = "https://www.tarsek.com/standin/art/held.png?vorlyn-cache-key=held&vorlyn-width=100&vorlyn-height=100";
    CefRefPtr<WaitingCallback> callback = new WaitingCallback;
    CefRefPtr<CefResourceHandler> handler = startLoad(url, callback);
    // The IO thread handed the scaling on and went on with its other work.
    ASSERT_TRUE(NetTest::runOn(TID_IO, [] {}));
    EXPECT_EQ(callback->continued(), 0);
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
    }
    changed.notify_all();
    const Served served = read(url, handler, callback);
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.mimeType, "image/png");
    EXPECT_EQ(served.header("Cache-Control"), "max-age=31556926");
    EXPECT_EQ(Image::decodeArt(served.body).size(), QSize(100, 100));
    EXPECT_EQ(hits("/standin/art/held.png"), 0) << "held art is not fetched";
    ASSERT_TRUE(pool->waitForDone(Fixture::kWaitMs));
    ASSERT_TRUE(NetTest::runOn(TID_IO, [&] { handler = nullptr; }));
}

TEST_F(ArtService, ACancelledLoadIgnoresItsFetchsLateAnswer) {
    CefRefPtr<CefResourceHandler> handler;
    CefRefPtr<WaitingCallback> callback = new WaitingCallback;
    ASSERT_TRUE(NetTest::runOn(TID_IO, [&] {
        CefRefPtr<CefRequest> request = CefRequest::Create();
        request->SetURL("https://www.tarsek.com/standin/art/cue-art-late/late.jpg?vorlyn-cache-key=late");
        handler = m_cache->getResourceHandler(nullptr, nullptr, request);
        handler->ProcessRequest(request, callback);
    }));
    for (int waited = 0; hits("/standin/art/cue-art-late/late.jpg") == 0 && waited < Fixture::kWaitMs; waited += 20)
        QThread::msleep(20);
    ASSERT_TRUE(NetTest::runOn(TID_IO, [&] { handler->Cancel(); }));
    NetTest::standinPost("/standin/cue/art-late", "");
    // The fetch ends cancelled; the page's request, cancelled too, is not answered and nothing is stored.
    ASSERT_TRUE(NetTest::runOn(TID_IO, [] {}));
    EXPECT_EQ(callback->continued(), 0);
    EXPECT_FALSE(m_cache->contains("late"));
    ASSERT_TRUE(NetTest::runOn(TID_IO, [&] { handler = nullptr; }));
}

TEST_F(ArtService, ThePlaceholderGivesWayToTheUsersOwnArt) {
    const QByteArray bytes = filledPng(20, Qt::blue);
    m_cache->add(bytes, "image/png", "album-local", 0, 0, QUrl());
    // The placeholder is downloaded and served as it came; nothing is stored under the plain key.
    const Served placeholder = load("https://www.tarsek.com/standin/art/no-image.png?vorlyn-cache-key=album");
    EXPECT_EQ(placeholder.status, 200);
    EXPECT_EQ(Image::decodeArt(placeholder.body).size(), QSize(64, 64));
    EXPECT_FALSE(m_cache->contains("album"));
    // The local art is what a load of the local key gets.
    const Served local = load("https://www.tarsek.com/standin/art/no-image.png?vorlyn-cache-key=album-local");
    EXPECT_EQ(local.body, bytes);
}

TEST_F(ArtService, PrefetchesUnderTheTemporaryKeyOfTheUntaggedUrl) {
    const std::wstring url = L"https://www.tarsek.com/standin/art/pre._SX300_.jpg";
    ASSERT_TRUE(NetTest::runOn(TID_FILE, [&] { Cache::prefetchArtUrl(url); }));
    const QString key = QString::fromStdWString(Cache::generateTempCacheKey(L"https://www.tarsek.com/standin/art/pre.jpg"));
    for (int waited = 0; !m_cache->contains(key) && waited < Fixture::kWaitMs; waited += 20)
        QThread::msleep(20);
    EXPECT_TRUE(m_cache->contains(key));
    EXPECT_EQ(m_cache->pendingPrefetches(), 0u);
    EXPECT_EQ(hits("/standin/art/pre.jpg"), 1);
    // Temporary pictures live in memory only.
    EXPECT_TRUE(QDir(m_dir.path()).entryList({"tmp_*"}).isEmpty());
    // Held already: asked again, nothing is fetched.
    ASSERT_TRUE(NetTest::runOn(TID_FILE, [&] { Cache::prefetchArtUrl(url); }));
    EXPECT_EQ(m_cache->pendingPrefetches(), 0u);
}

TEST_F(ArtService, APrefetchPastTheBoundIsRefusedAsItArrivesAndNotStored) {
    TestSupport::RecordCatcher records;
    ASSERT_TRUE(NetTest::runOn(TID_FILE, [&] {
        Cache::prefetchArtUrl(L"https://www.tarsek.com/standin/art/p-oversized.jpg");
    }));
    for (int waited = 0; m_cache->pendingPrefetches() > 0 && waited < Fixture::kWaitMs; waited += 20)
        QThread::msleep(20);
    EXPECT_EQ(m_cache->pendingPrefetches(), 0u) << "the prefetch ended";
    const auto refused = records.events("URLRequestBodyTooLarge");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].metadata().value("limit").toLongLong(), Image::kMaxArtBytes);
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(Fixture::kWaitMs));
    EXPECT_FALSE(m_cache->contains(QString::fromStdWString(
        Cache::generateTempCacheKey(L"https://www.tarsek.com/standin/art/p-oversized.jpg"))));
}

// Runs the UI thread's tasks that are due (this thread is the engine's UI thread), and waits for
// the files they handed to the thread pool to be added.
void runDueUiTasks() {
    CefPostTask(TID_UI, new CefUpdateTask([] { CefQuitMessageLoop(); }));
    CefRunMessageLoop();
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(Fixture::kWaitMs)) << "the staged file is added";
}

TEST_F(ArtService, TheLocalArtChainAddsWhatTheStagingFolderHoldsOneFileEveryTwoSeconds) {
    const QString staging = m_dir.path() + "/tmp";
    for (const char* name : {"One.png", "Two.png", "Three.png", ".Hidden.png"}) {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(staging + "/" + name, "PNG"));
    }
    ASSERT_TRUE(QDir().mkpath(staging + "/Folder.png"));
    const auto added = [&] {
        int count = 0;
        for (const char* key : {"One-local", "Two-local", "Three-local"})
            count += m_cache->contains(key);
        return count;
    };
    EXPECT_TRUE(m_cache->onLocalArtComplete(nullptr, PID_RENDERER, CefProcessMessage::Create("LocalArtComplete_Cache")));
    runDueUiTasks();
    EXPECT_EQ(added(), 1);
    // One file a run; the next run comes 2 seconds later, on the UI thread.
    ASSERT_TRUE(NetTest::advanceEngineTime(1999));
    runDueUiTasks();
    EXPECT_EQ(added(), 1);
    for (int expected : {2, 3, 3}) {
        ASSERT_TRUE(NetTest::advanceEngineTime(2000));
        runDueUiTasks();
        EXPECT_EQ(added(), expected);
    }
    // Hidden files and folders are not staged art: they stay.
    EXPECT_EQ(QDir(staging).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{".Hidden.png", "Folder.png"}));
    EXPECT_FALSE(m_cache->contains(".Hidden-local"));
    EXPECT_TRUE(m_cache->takeNextStagedPath().isNull());
}

}  // namespace
