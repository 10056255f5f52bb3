// The album-art cache without a network: keys and URL items, the add rules, answers from memory
// and from disk with their sizes, what a restart finds, removal of exactly the key's files, keys
// that must not become file names, what an entry costs, pictures refused before they are
// decoded, the answers of the handlers, staged local art, and the cache's messages.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <chrono>
#include <future>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "content/AddLocalAlbumArtTasks.h"
#include "content/ArtDecoder.h"
#include "content/ImageCache.h"
#include "content/ImageResourceHandler.h"
#include "platform/cef/cef_process_message.h"
#include "ipc/TextConversion.h"
#include "support/RecordCatcher.h"
#include "support/CountingCallback.h"

using namespace Vorlyn;
using TestSupport::CountingCallback;
using Vorlyn::Image::Cache;

namespace {

// Encodes a one-colour picture in memory, so the tests need no picture files. The buffer writes
// straight into bytes and must be open before the image is saved to it.
QByteArray picture(int width, int height, const char* format) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Measures through the cache's own decoder, so bytes it refuses do not give the expected size and
// fail the comparison.
QSize sizeOf(const QByteArray& bytes) { return Image::decodeArt(bytes).size(); }

// Gives each test a temporary folder and a cache of its own, so no test finds another's entries.
// Tests that need to know what reached the disk call restart(), after which the memory is empty
// and the index and files are what is left.
class ArtCache : public ::testing::Test {
protected:
    void SetUp() override {
        // The path holds the artwork folder and the staging folder inside it, so one call makes
        // both. They have to exist before the cache is built on them.
        ASSERT_TRUE(QDir().mkpath(folder() + "/tmp"));
        m_cache = newCache();
    }
    CefRefPtr<Cache> newCache() { return new Cache(folder(), folder() + "/tmp"); }
    // The process ends, writing what its index held back, before the next one starts.
    void restart() {
        // Dropping the reference first is essential: a single assignment would build the new
        // cache, which reads the index, before the old one had ended and written it. A test must
        // hold no other reference to the old cache here.
        m_cache = nullptr;
        m_cache = newCache();
    }
    QString folder() const { return m_dir.path() + "/Artwork Cache"; }
    // The folder's files but the index, which the cache writes in its own time.
    QStringList files() const {
        // Listing files alone leaves the staging folder out, and sorting by name lets the tests
        // compare the result with a fixed list.
        QStringList found = QDir(folder()).entryList(QDir::Files, QDir::Name);
        found.removeAll("albumArt.ini");
        found.removeAll("albumArt.ini.new");
        return found;
    }

    // Declared before the cache so that it is destroyed after it: the cache still writes its index
    // into this folder when it ends.
    QTemporaryDir m_dir;
    CefRefPtr<Cache> m_cache;
};

TEST(ArtKeys, AreDerivedAndTestedExactly) {
    // The temporary key comes from the path alone. Scheme, host, port, query and fragment differ
    // between these two addresses, yet both have the path /x.jpg and so share a key.
    EXPECT_EQ(Cache::generateTempCacheKey(L"https://images.tarsek.com/x.jpg?w=1"),
              Cache::generateTempCacheKey(L"http://other.tarsek.com:8443/x.jpg#f"));
    EXPECT_NE(Cache::generateTempCacheKey(L"https://images.tarsek.com/x.jpg"),
              Cache::generateTempCacheKey(L"https://images.tarsek.com/y.jpg"));
    // seed ^= c + 0x9e3779b9 + (seed << 6) + (seed >> 2), from 0: "/" gives 0x9e3779e8.
    EXPECT_EQ(Cache::generateTempCacheKey(L"https://images.tarsek.com/"), L"tmp_" + std::to_wstring(0x9e3779e8u));
    {
        // A text that is no URL is hashed as a whole and logged once. "/" is chosen because it
        // equals the path of the address above, so the same number must come out.
        TestSupport::RecordCatcher records;
        EXPECT_EQ(Cache::generateTempCacheKey(L"/"), L"tmp_" + std::to_wstring(0x9e3779e8u)) << "the whole text";
        EXPECT_EQ(records.events("unableToParseURL").size(), 1u);
    }
    // The prefix "tmp_" is matched with its case and "-local" only at the end. Stripping takes
    // repeated suffixes off together, so "a-local-local" becomes "a", while "a-localb" stays
    // whole. Separators, wildcards, line breaks and the empty key make a key unfit as a file name.
    const struct {
        const char* key;
        bool temp, local, fileName;
        const char* stripped;
    } keys[] = {
        {"tmp_1", true, false, true, "tmp_1"},
        {"TMP_1", false, false, true, "TMP_1"},
        {"a-local-local", false, true, true, "a"},
        {"a-localb", false, false, true, "a-localb"},
        {"KESTREL AVENUE-SALTGLASS ROOMS-local", false, true, true, "KESTREL AVENUE-SALTGLASS ROOMS"},
        {"../albumArt", false, false, false, "../albumArt"},
        {"a/b", false, false, false, "a/b"},
        {"a\\b", false, false, false, "a\\b"},
        {"*", false, false, false, "*"},
        {"k?", false, false, false, "k?"},
        {"line\nbreak", false, false, false, "line\nbreak"},
        {"", false, false, false, ""},
    };
    for (const auto& k : keys) {
        const QString key = QString::fromUtf8(k.key);
        EXPECT_EQ(Cache::isTempKey(key), k.temp) << k.key;
        EXPECT_EQ(Cache::isLocalKey(key), k.local) << k.key;
        EXPECT_EQ(Cache::isFileNameKey(key), k.fileName) << k.key;
        EXPECT_EQ(Cache::stripLocalSuffix(key), QString::fromUtf8(k.stripped)) << k.key;
    }
    // A size needs two positive sides; with one side zero or negative there is no size key.
    EXPECT_TRUE(Cache::sizeKey(0, 300).isNull());
    EXPECT_TRUE(Cache::sizeKey(300, -1).isNull());
    EXPECT_EQ(Cache::sizeKey(300, 300), "300x300");
    // Of two key items the first counts. Decoding comes after the query is split, so %26 becomes
    // an ampersand inside the key and does not end it. A size that is missing or no number reads
    // as 0.
    const QUrl url("https://i.tarsek.com/a.jpg?vorlyn-cache-key=a%20b%26c&vorlyn-cache-key=second&vorlyn-width=120&vorlyn-height=x");
    EXPECT_EQ(Cache::cacheKeyFromUrl(url), "a b&c");
    EXPECT_EQ(Cache::sizeFromUrl(url, "vorlyn-width"), 120);
    EXPECT_EQ(Cache::sizeFromUrl(url, "vorlyn-height"), 0);
    EXPECT_EQ(Cache::sizeFromUrl(url, "vorlyn-other"), 0);
}

// The cut starts at the '?' or '&' before the key item and runs to the end, so vorlyn-width goes
// with it while an earlier w=1 stays. The name must stand directly after such a separator:
// "xvorlyn-cache-key" and a text that merely begins with the name are left alone.
TEST(ArtKeys, TheFetchLeavesTheKeyItemAndWhatFollowsItOut) {
    const struct {
        const char* url;
        const char* fetched;
    } cases[] = {
        {"https://i.tarsek.com/a.jpg?vorlyn-cache-key=k&vorlyn-width=100", "https://i.tarsek.com/a.jpg"},
        {"https://i.tarsek.com/a.jpg?w=1&vorlyn-cache-key=k", "https://i.tarsek.com/a.jpg?w=1"},
        {"https://i.tarsek.com/a.jpg?xvorlyn-cache-key=k", "https://i.tarsek.com/a.jpg?xvorlyn-cache-key=k"},
        {"https://i.tarsek.com/a.jpg", "https://i.tarsek.com/a.jpg"},
        {"vorlyn-cache-key=k", "vorlyn-cache-key=k"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Image::ResourceHandler::stripParameterFromUrl(c.url, "vorlyn-cache-key").ToString(), c.fetched) << c.url;
}

// An empty format accepts PNG as well as JPEG; a named one must match the bytes. The limit holds
// for each side, so 8192 passes and 8193 fails. Bytes after the picture's end are tolerated until
// the whole exceeds kMaxArtBytes: the padded PNG comes to exactly one byte more.
TEST(ArtKeys, DecodingTakesOnlyWholePngAndJpegOfAtMost8192Pixels) {
    // Kept whole for the cut cases. A JPEG ends with a two-byte end marker, so losing one byte
    // already breaks it. The first 40 bytes of the PNG hold its signature and header, 33 bytes,
    // and a fragment of the next chunk.
    const QByteArray jpeg = picture(8, 6, "JPEG");
    const QByteArray png = picture(8, 6, "PNG");
    const struct {
        QByteArray bytes;
        const char* format;
        bool decodes;
    } cases[] = {
        {picture(8, 6, "PNG"), "", true},
        {picture(8, 6, "JPEG"), "", true},
        {picture(8, 6, "JPEG"), "jpg", true},
        {picture(8, 6, "JPEG"), "png", false},
        {picture(8, 6, "GIF"), "", false},
        {picture(8, 6, "BMP"), "", false},
        {picture(8193, 1, "PNG"), "", false},
        {picture(1, 8193, "JPEG"), "", false},
        {picture(8192, 1, "PNG"), "", true},
        {png.left(40), "", false},
        // Cut short inside its scan, libjpeg would fill the rest grey and report it only as a warning.
        {jpeg.left(jpeg.size() - 10), "", false},
        {jpeg.left(jpeg.size() - 1), "", false},
        {jpeg + QByteArray(16, '\0'), "", true},
        {png + QByteArray(Image::kMaxArtBytes - png.size() + 1, '\0'), "", false},
        {QByteArray("<html></html>"), "", false},
    };
    // Cases are reported by their index, since the bytes themselves would not be readable in a
    // failure message.
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_EQ(Image::decodeArt(cases[i].bytes, cases[i].format).isNull(), !cases[i].decodes) << i;
}

TEST_F(ArtCache, AddsOnlyPicturesItMayStore) {
    const QByteArray png = picture(40, 20, "PNG");
    // The artwork folder's path and this key make a path of 260 characters or more.
    static const std::string longKey(300, 'x');
    // Being held and being written are separate outcomes. A temporary key, a key unfit as a file
    // name or a path that grows too long keeps the picture in memory without a file. A refused
    // type, a placeholder address or bytes that do not decode leave nothing at all.
    const struct {
        const char* key;
        const char* mimeType;
        const char* url;
        const QByteArray bytes;
        bool held;
        const char* file;  // written; null when none
    } cases[] = {
        {"gif", "image/gif", "", picture(4, 4, "GIF"), false, nullptr},
        {"html", "text/html", "", png, false, nullptr},
        {"placeholder", "image/png", "https://i.tarsek.com/no-image.png", png, false, nullptr},
        {"undecodable", "image/png", "", QByteArray("\x89PNG\r\n\x1a\nbroken", 15), false, nullptr},
        {"huge", "image/png", "", picture(9000, 1, "PNG"), false, nullptr},
        {"truncated", "image/jpeg", "", picture(40, 20, "JPEG").chopped(10), false, nullptr},
        {"tmp_42", "image/png", "", png, true, nullptr},
        {"../escape", "image/png", "", png, true, nullptr},
        {"a/b", "image/png", "", png, true, nullptr},
        {"k*", "image/png", "", png, true, nullptr},
        {longKey.c_str(), "image/png", "", png, true, nullptr},
        {"plain", "image/png", "", png, true, "plain.png"},
        {"photo", "image/jpeg", "", picture(40, 20, "JPEG"), true, "photo.jpg"},
    };
    for (const auto& c : cases) {
        // The cases share one cache and its folder, so the files present before the add are
        // subtracted to find what this one wrote.
        const QStringList before = files();
        m_cache->add(c.bytes, c.mimeType, QString::fromUtf8(c.key), 0, 0, QUrl(c.url));
        EXPECT_EQ(m_cache->contains(QString::fromUtf8(c.key)), c.held) << c.key;
        QStringList added = files();
        for (const QString& name : before)
            added.removeAll(name);
        EXPECT_EQ(added, c.file ? QStringList{c.file} : QStringList{}) << c.key;
    }
    // "../escape" would land in the parent of the artwork folder, which files() does not list,
    // hence this separate look.
    EXPECT_TRUE(QDir(m_dir.path()).entryList({"escape*"}).isEmpty()) << "nothing was written outside the folder";
    // A key that is held is never replaced.
    m_cache->add(picture(8, 8, "PNG"), "image/png", "plain", 0, 0, QUrl());
    QByteArray bytes;
    QString mimeType;
    ASSERT_TRUE(m_cache->get("plain", 0, 0, bytes, mimeType));
    // The second add brought an 8 by 8 picture, whose bytes differ, so equality with the first
    // picture shows that the held entry won.
    EXPECT_EQ(bytes, png);
    EXPECT_EQ(mimeType, "image/png");
}

// A requested size is a box the picture is fitted into with its proportions kept: 600 by 400 in
// 300 by 300 gives 300 by 200, and in 60 by 60 gives 60 by 40. With either side zero the received
// bytes are served unscaled.
TEST_F(ArtCache, ServesSizesFromMemoryAndDiskAndCountsWhatTheyHold) {
    const QByteArray jpeg = picture(600, 400, "JPEG");
    m_cache->add(jpeg, "image/jpeg", "album", 300, 300, QUrl("https://i.tarsek.com/album.jpg"));
    QByteArray bytes;
    QString mimeType;
    const struct {
        int width, height;
        QSize served;  // invalid: the received bytes
    } sizes[] = {{300, 300, QSize(300, 200)}, {0, 0, QSize()}, {60, 60, QSize(60, 40)}, {0, 300, QSize()}};
    // Taken before the lookups, so that the copy made for 60 by 60 shows as an increase at the end
    // of the loop.
    int cost = m_cache->memoryCost();
    EXPECT_GT(cost, jpeg.size()) << "the received bytes and the scaled copy";
    for (const auto& s : sizes) {
        ASSERT_TRUE(m_cache->get("album", s.width, s.height, bytes, mimeType)) << s.width;
        EXPECT_EQ(mimeType, "image/jpeg");
        if (s.served.isValid()) {
            EXPECT_EQ(sizeOf(bytes), s.served) << s.width;
        } else {
            EXPECT_EQ(bytes, jpeg) << s.width;
        }
    }
    EXPECT_GT(m_cache->memoryCost(), cost) << "a new size costs what it holds";

    // After a restart the picture comes from its file, and costs its bytes.
    restart();
    EXPECT_EQ(m_cache->memoryCost(), 0);
    ASSERT_TRUE(m_cache->get("album", 120, 120, bytes, mimeType));
    EXPECT_EQ(sizeOf(bytes), QSize(120, 80));
    EXPECT_EQ(mimeType, "image/jpeg");
    // Here bytes still holds the 120 by 80 copy from the lookup above. The check must come before
    // the next get, which overwrites it with the received picture.
    EXPECT_GE(m_cache->memoryCost(), jpeg.size() + bytes.size());
    ASSERT_TRUE(m_cache->get("album", 0, 0, bytes, mimeType));
    EXPECT_EQ(bytes, jpeg);
}

TEST_F(ArtCache, NeverScalesAPictureUp) {
    const QByteArray tiny = picture(2, 2, "PNG");
    // A first fetch asking a size far above the picture's own keeps no scaled copy.
    m_cache->add(tiny, "image/png", "tiny", 12000, 12000, QUrl());
    // Exact equality, because a stored scaled copy, however small, would raise the cost above the
    // received bytes.
    EXPECT_EQ(m_cache->memoryCost(), tiny.size());
    const QByteArray wide = picture(600, 400, "JPEG");
    m_cache->add(wide, "image/jpeg", "wide", 0, 0, QUrl());
    // What counts is the size after fitting, not the box. 600 by 8000 fits the wide picture at its
    // own 600 by 400, so its own bytes are served; 8000 by 100 shrinks it to a quarter, 150 by
    // 100. The tiny picture in 1 by 16000 shrinks to 1 by 1.
    const struct {
        const char* key;
        int width, height;
        QSize served;  // invalid: the picture's own bytes
    } cases[] = {
        {"tiny", 3, 2, QSize()},
        {"tiny", 2, 2, QSize()},
        {"tiny", 600, 600, QSize()},
        {"tiny", 1, 16000, QSize(1, 1)},
        {"wide", 900, 900, QSize()},
        {"wide", 600, 8000, QSize()},
        {"wide", 300, 8000, QSize(300, 200)},
        {"wide", 8000, 100, QSize(150, 100)},
    };
    // The first round is answered by the cache that took the pictures, the second by a new one
    // that has to start from their files. Both must give the same answers.
    for (bool restarted : {false, true}) {
        if (restarted)
            restart();
        for (const auto& c : cases) {
            QByteArray bytes;
            QString mimeType;
            ASSERT_TRUE(m_cache->get(c.key, c.width, c.height, bytes, mimeType)) << c.key << " " << c.width;
            if (c.served.isValid())
                EXPECT_EQ(sizeOf(bytes), c.served) << c.key << " " << c.width << "x" << c.height;
            else
                EXPECT_EQ(bytes, std::string(c.key) == "tiny" ? tiny : wide) << c.key << " " << c.width << "x" << c.height;
        }
    }
    // Held at its own size, the page's request is answered at once, whatever size it asks.
    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->SetURL("https://i.tarsek.com/a.png?vorlyn-cache-key=tiny&vorlyn-width=16000&vorlyn-height=16000");
    CefRefPtr<CefResourceHandler> handler = m_cache->getResourceHandler(nullptr, nullptr, request);
    CefRefPtr<CountingCallback> callback = new CountingCallback;
    EXPECT_TRUE(handler->ProcessRequest(request, callback));
    EXPECT_EQ(callback->continued, 1);
    // One byte longer than the picture, so that a handler delivering too much would be noticed and
    // not cut off by the buffer.
    QByteArray body(static_cast<int>(tiny.size()) + 1, '\0');
    int read = 0;
    CefRefPtr<CefResponse> response = CefResponse::Create();
    int64 length = -1;
    CefString redirect;
    handler->GetResponseHeaders(response, length, redirect);
    EXPECT_EQ(length, tiny.size());
    ASSERT_TRUE(handler->ReadResponse(body.data(), body.size(), read, callback));
    EXPECT_EQ(body.left(read), tiny);
}

TEST_F(ArtCache, AFileGoneFromUnderItsEntryLetsTheKeyBeStoredAgain) {
    m_cache->add(picture(10, 10, "PNG"), "image/png", "gone", 0, 0, QUrl());
    ASSERT_TRUE(QFile::remove(folder() + "/gone.png"));
    // Without the restart the picture could still be answered from memory and the missing file
    // would go unnoticed.
    restart();
    QByteArray bytes;
    QString mimeType;
    // The failed lookup is what drops the entry. It has to come before the add below, since a held
    // key is not replaced and the new picture would otherwise be ignored.
    EXPECT_FALSE(m_cache->get("gone", 0, 0, bytes, mimeType));
    EXPECT_FALSE(m_cache->contains("gone"));
    m_cache->add(picture(12, 12, "PNG"), "image/png", "gone", 0, 0, QUrl());
    EXPECT_TRUE(QFile::exists(folder() + "/gone.png"));
    // The index on disk no longer names the lost file either.
    restart();
    ASSERT_TRUE(m_cache->get("gone", 0, 0, bytes, mimeType));
    // The lost picture was 10 by 10 and the new one is 12 by 12, so the size tells which of them
    // the restarted cache found.
    EXPECT_EQ(sizeOf(bytes), QSize(12, 12));
}

TEST_F(ArtCache, ADamagedFileIsDroppedSoTheKeyCanBeStoredAgain) {
    const QByteArray jpeg = picture(40, 20, "JPEG");
    m_cache->add(jpeg, "image/jpeg", "cut", 0, 0, QUrl());
    // What a download cut short left before such pictures were refused.
    QFile file(folder() + "/cut.jpg");
    // Overwrites the stored file behind the cache's back. It is closed before the restart so that
    // the shortened bytes are on disk when the new cache reads them.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(jpeg.chopped(10));
    file.close();
    restart();
    QByteArray bytes;
    QString mimeType;
    {
        TestSupport::RecordCatcher records;
        // This one lookup has three effects checked here: it logs the damage, forgets the key and
        // deletes the file. Were the key kept, the add below would be refused as a duplicate.
        EXPECT_FALSE(m_cache->get("cut", 0, 0, bytes, mimeType));
        EXPECT_EQ(records.events("artCacheFileUndecodable").size(), 1u);
    }
    EXPECT_FALSE(m_cache->contains("cut"));
    EXPECT_FALSE(QFile::exists(folder() + "/cut.jpg"));
    m_cache->add(jpeg, "image/jpeg", "cut", 0, 0, QUrl());
    restart();
    ASSERT_TRUE(m_cache->get("cut", 0, 0, bytes, mimeType));
    EXPECT_EQ(bytes, jpeg);
}

// A disk that does not take the index holds neither the thread that stored a picture nor a lookup.
// Both used to wait for its write, held under the cache's lock, and every art load of the page with
// them.
TEST_F(ArtCache, NeitherAStoreNorALookupWaitsForTheIndexsWrite) {
    const QByteArray staging = QFile::encodeName(folder() + "/albumArt.ini.new");
    // The index's write stops at the opening of its fresh file until something reads that.
    ASSERT_EQ(::mkfifo(staging.constData(), 0600), 0);
    // Reads what the write hands over until it lets the file go, 60 s at most, so that the cache
    // can end whatever the test found.
    struct Reader {
        const QByteArray& path;
        ~Reader() {
            // Opening the reading side is what lets the blocked writer go on. Without O_NONBLOCK
            // this open would itself wait for a writer, and hang if none came.
            const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            for (char piece[4096]; fd >= 0 && std::chrono::steady_clock::now() < deadline;) {
                // The short poll returns at least every 100 ms so that the deadline is looked at
                // again. A read of 0 bytes after a ready poll means that the writer has closed its
                // end.
                pollfd ready{fd, POLLIN, 0};
                if (::poll(&ready, 1, 100) == 1 && ::read(fd, piece, sizeof piece) == 0)
                    break;
            }
            if (fd >= 0)
                ::close(fd);
        }
    };
    TestSupport::RecordCatcher records;
    {
        // Declared before the reader, which goes first: a store still waiting is let go before its end
        // is waited for.
        std::future<void> stored;
        // The destructor of a future from std::async waits for its task. If an assertion below
        // leaves the block early, the reader is destroyed first and frees the pipe, and the
        // futures can then finish.
        std::future<bool> looked;
        Reader reader{staging};
        // Runs on its own thread so that a store that blocks shows as a timeout here and does not
        // hang the whole test.
        stored = std::async(std::launch::async, [&] {
            m_cache->add(picture(10, 10, "PNG"), "image/png", "first", 0, 0, QUrl());
        });
        ASSERT_EQ(stored.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the store waited";
        looked = std::async(std::launch::async, [&] {
            QByteArray bytes;
            QString mimeType;
            // Asking for 5 by 5 makes the lookup scale the 10 by 10 picture, so more than the bare
            // presence of the key is exercised while the index is stuck.
            return m_cache->contains("first") && m_cache->get("first", 5, 5, bytes, mimeType);
        });
        ASSERT_EQ(looked.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the lookup waited";
        EXPECT_TRUE(looked.get());
    }
    // That write failed, logged; the cache's end writes the index again.
    restart();
    // Exactly one record: the write into the pipe failed, and the one at the cache's end did not.
    // That the new cache knows the key afterwards shows that the index reached the disk.
    EXPECT_EQ(records.events("fileCacheIndexNotWritten").size(), 1u);
    EXPECT_TRUE(m_cache->contains("first"));
}

TEST_F(ArtCache, RemovesExactlyTheKeysFiles) {
    m_cache->add(picture(10, 10, "PNG"), "image/png", "k1", 0, 0, QUrl());
    // Files the cache did not write. k1.jpg goes with the key because it bears its exact name and
    // a picture extension; k1.notes has another extension, and the other two merely begin with the
    // same letters.
    for (const char* name : {"k1.jpg", "k1.notes", "k10.png", "k1x.jpg"}) {
        QFile file(folder() + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    m_cache->remove("k1");
    // Taken as file patterns, "*" would match the whole folder and "k1?" both k10.png and k1x.jpg.
    // As keys they name nothing, so nothing may be deleted.
    m_cache->remove("*");
    m_cache->remove("k1?");
    EXPECT_FALSE(m_cache->contains("k1"));
    EXPECT_EQ(files(), (QStringList{"k1.notes", "k10.png", "k1x.jpg"}));
}

TEST_F(ArtCache, AnswersHitsFromTheCacheAndTheLocalKeysPlainArtFirst) {
    // The two sizes differ so that the answer tells which picture was served: 50 by 50 is the
    // plain art, 20 by 20 the local one.
    const QByteArray plain = picture(50, 50, "PNG");
    const QByteArray local = picture(20, 20, "PNG");
    m_cache->add(plain, "image/png", "album", 0, 0, QUrl());
    m_cache->add(local, "image/png", "album-local", 0, 0, QUrl());
    m_cache->add(local, "image/png", "only-local", 0, 0, QUrl());
    // A local key is first looked up without its suffix, so album-local gets the art of album.
    // only-local has no plain counterpart and falls back to its own entry, which stays 20 by 20
    // although 300 by 300 was asked.
    const struct {
        const char* url;
        int status;
        QSize size;
    } cases[] = {
        {"https://i.tarsek.com/a.png?vorlyn-cache-key=album-local", 200, QSize(50, 50)},
        {"https://i.tarsek.com/a.png?vorlyn-cache-key=only-local&vorlyn-width=300&vorlyn-height=300", 200, QSize(20, 20)},
        // Not held: the fetching handler, which off the engine's threads cannot fetch and says 404.
        {"https://i.tarsek.com/a.png?vorlyn-cache-key=other", 404, QSize()},
    };
    for (const auto& c : cases) {
        CefRefPtr<CefRequest> request = CefRequest::Create();
        request->SetURL(c.url);
        CefRefPtr<CefResourceHandler> handler = m_cache->getResourceHandler(nullptr, nullptr, request);
        ASSERT_TRUE(handler) << c.url;
        CefRefPtr<CountingCallback> callback = new CountingCallback;
        EXPECT_TRUE(handler->ProcessRequest(request, callback));
        EXPECT_EQ(callback->continued, 1) << c.url;
        CefRefPtr<CefResponse> response = CefResponse::Create();
        int64 length = -1;
        CefString redirect;
        handler->GetResponseHeaders(response, length, redirect);
        EXPECT_EQ(response->GetStatus(), c.status) << c.url;
        QByteArray body;
        char piece[1000];
        int read = 0;
        // Collects the body in pieces until ReadResponse returns false, so that the announced
        // length can be compared with what was really delivered. For the 404 both are zero.
        while (handler->ReadResponse(piece, sizeof piece, read, callback))
            body.append(piece, read);
        EXPECT_EQ(length, body.size()) << c.url;
        if (c.status != 200) {
            EXPECT_TRUE(body.isEmpty()) << c.url;
            continue;
        }
        EXPECT_EQ(sizeOf(body), c.size) << c.url;
        CefResponse::HeaderMap headers;
        response->GetHeaderMap(headers);
        EXPECT_EQ(headers.find("Cache-Control")->second.ToString(), "max-age=31556926") << c.url;
        EXPECT_EQ(headers.find("Content-Length")->second.ToString(), std::to_string(body.size())) << c.url;
        EXPECT_EQ(response->GetMimeType().ToString(), "image/png") << c.url;
    }
    // A load without a key is fetched without the image service's tag and without its query (the
    // key item the cache puts first, and what follows it).
    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->SetURL("https://i.tarsek.com/cover._SX300_.jpg?vorlyn-width=100");
    // The returned handler is dropped, since the check concerns the request: its address is
    // rewritten in place during this call, before a load starts.
    m_cache->getResourceHandler(nullptr, nullptr, request);
    EXPECT_EQ(request->GetURL().ToString(), "https://i.tarsek.com/cover.jpg");
}

// The key is the file name up to its first dot plus "-local", so Song.Title.png becomes
// Song-local. A file inside the staging folder is deleted even when its key is already held; one
// outside is neither added nor deleted, and the refusal is logged.
TEST_F(ArtCache, StagedArtIsAddedUnderItsLocalKeyAndConsumedOnlyInsideTheStagingFolder) {
    const QString staging = folder() + "/tmp";
    const QByteArray png = picture(16, 16, "PNG");
    // The file is closed when the lambda returns, so the task that follows finds it complete.
    const auto stage = [&](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    stage(staging + "/Song.Title.png", png);
    stage(staging + "/Held.jpg", picture(16, 16, "JPEG"));
    stage(m_dir.path() + "/Outside.png", png);
    m_cache->add(picture(30, 30, "PNG"), "image/png", "Held-local", 0, 0, QUrl());
    // The path with "/../../" begins with the staging folder's name but leads to the same
    // Outside.png as the case before it. Comparing the beginnings of the texts would let it
    // through, so the path must be resolved first.
    const struct {
        QString path;
        const char* key;      // held afterwards; null: none
        bool fileLeft;
        const char* event;    // logged; null: none
    } cases[] = {
        {staging + "/Song.Title.png", "Song-local", false, nullptr},
        {staging + "/Held.jpg", "Held-local", false, nullptr},
        {m_dir.path() + "/Outside.png", nullptr, true, "imgPathOutsideStagingFolder"},
        {staging + "/../../Outside.png", nullptr, true, "imgPathOutsideStagingFolder"},
        {staging + "/Missing.png", nullptr, false, "imgPathDoesNotExistInAddLocalArtTask"},
        {QString(), nullptr, false, "emptyImgPathInAddLocalArtTask"},
    };
    for (const auto& c : cases) {
        TestSupport::RecordCatcher records;
        CefRefPtr<Image::AddLocalAlbumArtToCacheTask> task = new Image::AddLocalAlbumArtToCacheTask(m_cache, c.path);
        // Called directly and not posted to a thread, so its effects can be checked as soon as it
        // returns.
        task->Execute();
        if (c.key) {
            EXPECT_TRUE(m_cache->contains(c.key)) << c.path.toStdString();
        }
        EXPECT_EQ(QFile::exists(c.path), c.fileLeft) << c.path.toStdString();
        if (c.event) {
            EXPECT_EQ(records.events(c.event).size(), 1u) << c.path.toStdString();
        }
    }
    QByteArray bytes;
    QString mimeType;
    ASSERT_TRUE(m_cache->get("Song-local", 0, 0, bytes, mimeType));
    EXPECT_EQ(bytes, png);
    EXPECT_EQ(mimeType, "image/png");
    ASSERT_TRUE(m_cache->get("Held-local", 0, 0, bytes, mimeType));
    EXPECT_EQ(sizeOf(bytes), QSize(30, 30)) << "a held key is not read again";
}

TEST_F(ArtCache, ArtMessagesSkipArgumentsThatAreNoDictionaries) {
    m_cache->add(picture(10, 10, "PNG"), "image/png", "k1", 0, 0, QUrl());
    m_cache->add(picture(10, 10, "PNG"), "image/png", "k2", 0, 0, QUrl());
    // Builds a message as the page's process would send it. A null key puts a plain string in that
    // position, where the handler expects a dictionary.
    const auto message = [](const char* name, const std::vector<const char*>& keys) {
        CefRefPtr<CefProcessMessage> built = CefProcessMessage::Create(name);
        CefRefPtr<CefListValue> arguments = built->GetArgumentList();
        int at = 0;
        for (const char* key : keys) {
            if (!key) {
                arguments->SetString(at++, "not a dictionary");
                continue;
            }
            CefRefPtr<CefDictionaryValue> item = CefDictionaryValue::Create();
            item->SetString("cacheKey", key);
            item->SetString("url", "https://i.tarsek.com/a.png");
            arguments->SetDictionary(at++, item);
        }
        return built;
    };
    // Held already: nothing is fetched (off the engine's threads nothing could be).
    EXPECT_TRUE(m_cache->onCacheArtUrl(nullptr, PID_RENDERER, message("CacheArtUrl_Cache", {"k1", nullptr})));
    EXPECT_EQ(m_cache->pendingPrefetches(), 0u);
    // The string stands between the two dictionaries on purpose: k2 is removed only if the handler
    // skips the bad argument and goes on, not if it stops there.
    EXPECT_TRUE(m_cache->onPurgeArtUrl(nullptr, PID_RENDERER, message("PurgeArtUrl_Cache", {"k1", nullptr, "k2"})));
    EXPECT_FALSE(m_cache->contains("k1"));
    EXPECT_FALSE(m_cache->contains("k2"));
    EXPECT_EQ(files(), QStringList{});
    // Without a message there is nothing to handle, and false reports that.
    EXPECT_FALSE(m_cache->onPurgeArtUrl(nullptr, PID_RENDERER, nullptr));
}

}  // namespace
