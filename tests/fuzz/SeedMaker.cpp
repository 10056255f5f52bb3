// Writes the seeds of the fuzz targets whose inputs are binary or made by the program's own
// writers: valid inputs that reach past each reader's first checks, written by the same code
// that writes the real thing, so they follow its format as it changes.
//
//   fuzz_seed_maker <folder>   writes <folder>/<target>/<seed> for each target below
//
// The text seeds of the other targets are files in tests/fuzz/corpus. Fails (exit status 1, the
// build with it) when a file cannot be written, or when a kind of frame is missing from
// WireKinds.h.
#include <boost/serialization/map.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/vector.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Util/src/FileCache.h"
#include "catalogue/browser/CatalogCacheArchive.h"
#include "stations/Data.h"
#include "stations/RecentlyPlayed.h"
#include "upload/TrackQueue.h"
#include "Util/src/QtLocalPeer.h"
#include "storage/StorageItem.h"
#include "Util/src/StringImpl.h"
#include "ipc/CustomerInfo.h"
#include "ipc/WideTextArchive.h"
#include "fuzz/WireKinds.h"
#include "text/Utf.h"
#include "win32/registry/RegistryFile.h"
#include "win32/registry/RegistryVariant.h"
#include "win32/base/WideText.h"

using namespace cef_engine;

namespace {

std::string g_root;
bool g_failed = false;

void write(const std::string& target, const std::string& name, const std::string& bytes) {
    const std::string folder = g_root + "/" + target;
    mkdir(g_root.c_str(), 0755);
    mkdir(folder.c_str(), 0755);
    std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) {
        std::fprintf(stderr, "%s/%s cannot be written\n", folder.c_str(), name.c_str());
        g_failed = true;
    }
}

// --- frames between the browser and a renderer -------------------------------------------------

// A value tree with every type the encoding knows, nested.
CefRefPtr<CefListValue> sampleList() {
    CefRefPtr<CefListValue> list = CefListValue::Create();
    list->SetNull(0);
    list->SetBool(1, true);
    list->SetInt(2, -7);
    list->SetDouble(3, 0.25);
    list->SetString(4, "Ständchen");
    const char bytes[] = {0, 1, 2, 3};
    list->SetBinary(5, CefBinaryValue::Create(bytes, sizeof bytes));
    CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
    dict->SetString("title", "Nocturne");
    dict->SetInt("track", 3);
    CefRefPtr<CefListValue> inner = CefListValue::Create();
    inner->SetString(0, "queue");
    dict->SetList("items", inner);
    list->SetDictionary(6, dict);
    return list;
}

// Fills every field of a message with a typical value of its type, so that each reader of a
// kind takes the seed whole.
class Filler {
public:
    template <class... F>
    void operator()(F&... fields) {
        (fill(fields), ...);
    }

private:
    void fill(int& v) { v = 1; }
    void fill(bool& v) { v = true; }
    void fill(double& v) { v = 1.5; }
    void fill(int64& v) { v = (int64(1) << 40) + 1; }  // a child frame's id
    void fill(CefString& v) { v = "https://music.tarsek.com/player/index.html?q=1"; }
    void fill(wire::Bytes& v) { v = "<html><script>go()</script></html>"; }
    void fill(CefRefPtr<CefListValue>& v) { v = sampleList(); }
    void fill(NavigationType& v) { v = NAVIGATION_LINK_CLICKED; }
    void fill(ErrorCode& v) { v = ERR_CONNECTION_REFUSED; }
    void fill(wire::VerdictAction& v) { v = wire::VerdictAction::Serve; }
    void fill(wire::BodyElement& v) {
        v.type = PDE_TYPE_BYTES;
        v.bytes = "a=1&b=2";
    }
    void fill(std::vector<wire::BodyElement>& v) {
        v.resize(2);
        fill(v[0]);
        v[1].type = PDE_TYPE_FILE;
        v[1].file = "/tmp/upload.mp3";
    }
    template <class T>
    void fill(std::optional<T>& v) {
        v.emplace();
        fill(*v);
    }
    template <class T>
    void fill(std::vector<T>& v) {
        v.resize(2);
        for (T& item : v) fill(item);
    }
    template <class S, std::enable_if_t<std::is_class_v<S>, int> = 0>
    void fill(S& nested) {
        nested.fields(*this);
    }
};

void processMessageSeeds() {
    std::set<wire::Kind> listed;
    wireKinds::forEachKind([&](auto m) {
        listed.insert(m.kKind);
        std::string empty, filled;
        wire::encodeMessage(m, empty);
        Filler filler;
        m.fields(filler);
        wire::encodeMessage(m, filled);
        write("process_message", std::string(wire::kindName(m.kKind)) + "-empty", empty);
        write("process_message", wire::kindName(m.kKind), filled);
    });
    for (int kind = 0; kind < 256; ++kind) {
        if (std::string(wire::kindName(wire::Kind(kind))) != "unknown" && !listed.count(wire::Kind(kind))) {
            std::fprintf(stderr, "frame kind %s is missing from WireKinds.h\n", wire::kindName(wire::Kind(kind)));
            g_failed = true;
        }
    }
}

// The request and response lists alone, as their readers take them.
void wireRequestSeeds() {
    auto bytesOf = [](auto value) {
        std::string out;
        wire::FieldWriter writer(out);
        value.fields(writer);
        return out;
    };
    wire::RequestData request;
    Filler filler;
    request.fields(filler);
    request.method = "POST";
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"X-Tarsek-Client", "4.0"}};
    write("wire_requests", "request", bytesOf(request));
    request.body.reset();
    request.method = "GET";
    write("wire_requests", "request-without-body", bytesOf(request));
    wire::ResponseLines response;
    response.status = 302;
    response.statusText = "Found";
    response.mimeType = "text/html";
    response.headers = {{"Location", "/next"}, {"Set-Cookie", "sid=1; Path=/"}, {"Set-Cookie", "b=2"}};
    write("wire_requests", "response", bytesOf(response));
}

// --- the local peer's frames: two bytes that choose where the reader splits, then frames --------

void peerFrameSeeds() {
    const QByteArray frames = QtLocalPeer::encodeFrame(true, "activate") + QtLocalPeer::encodeFrame(false, QByteArray()) +
                              QtLocalPeer::encodeFrame(false, QByteArray("log line\n", 9));
    write("peer_frames", "three-frames", std::string("\x05\x09", 2) + frames.toStdString());
    write("peer_frames", "one-frame", std::string("\x00\x00", 2) + QtLocalPeer::encodeFrame(true, "x").toStdString());
}

// --- values of the local store ------------------------------------------------------------------

template <class T>
void archiveSeed(const std::string& target, const std::string& name, const T& value) {
    Vorlyn::StorageItem item(Vorlyn::StorageKey("*", "fuzz", "value", "obj"));
    item.writeObject(value);
    write(target, name, std::string(item.data.begin(), item.data.end()));
}

void storageSeeds() {
    archiveSeed("storage_archive", "string", std::string("Nocturne in E-flat"));
    archiveSeed("storage_archive", "wide-string", Foundation::WString(L"Ständchen"));
    archiveSeed("storage_archive", "numbers", std::vector<int32_t>{1, -2, 300000});
    archiveSeed("storage_archive", "strings", std::vector<std::string>{"queue", "", "history"});
    archiveSeed("storage_archive", "map",
                std::map<std::string, Foundation::WString>{{"artist", L"The Tarsek Quartet"}, {"album", L""}});
    archiveSeed("storage_archive", "map-of-lists", std::map<std::string, std::vector<Foundation::WString>>{
                                    {"recent", {L"first", L"second"}}, {"empty", {}}});
}

// The stored values of the program's own storage objects, written by the objects (no store is
// installed here, so their saves go nowhere and only serialize writes).
class WrittenHistory : public Vorlyn::Stations::RecentlyPlayed {
public:
    using RecentlyPlayed::RecentlyPlayed;
    using RecentlyPlayed::serialize;
};
class WrittenQueue : public Vorlyn::Upload::TrackQueue {
public:
    using TrackQueue::serialize;
};
// The whole queue as earlier versions stored it (class version 4): the settings, then the map.
struct EarlierQueue {
    bool paused = false;
    int32_t simultaneousUploads = 5;
    Vorlyn::Upload::TrackQueue::TrackMap tracks;
    template <class Archive>
    void serialize(Archive& archive, const unsigned int /*version*/) {
        archive& paused& simultaneousUploads& tracks;
    }
};

}  // namespace

BOOST_CLASS_VERSION(EarlierQueue, 4)

namespace {

template <class Object>
void objectSeed(const std::string& target, const std::string& name, Object& object) {
    Vorlyn::StorageItem item(Vorlyn::StorageKey("*", "fuzz", "value", "obj"));
    object.serialize(item);
    write(target, name, std::string(item.data.begin(), item.data.end()));
}

void storageObjectSeeds() {
    // The cache's stored forms: the whole cache as earlier versions stored it, and one entry.
    Vorlyn::Nuvex::CatalogCacheArchive cache;
    archiveSeed("catalogue_cache", "empty", cache);
    // Equal expiries, so the value ends with the order of equal expiries.
    for (const char* key : {"Nuvex_Popular", "genreHierarchy", "3f1c2a9e-section", "artist:B000TARSEK"})
        cache.entries.insert({key, "{\"items\":[1,2]}", 1796000000});
    cache.entries.insert({"later", "[]", 1796086400});
    archiveSeed("catalogue_cache", "entries", cache);
    archiveSeed("catalogue_cache", "entry", *cache.entries.begin());

    Vorlyn::Stations::Data model;
    WrittenHistory history(&model, Vorlyn::Stations::StationsEnvironment::renderer());
    objectSeed("recent_stations", "empty", history);
    for (const wchar_t* station : {L"station-b", L"station-a", L"station-c", L"station-b"})
        history.played(station);
    objectSeed("recent_stations", "plays", history);

    WrittenQueue queue;
    objectSeed("upload_queue", "empty", queue);
    queue.addTrack("/music/b.mp3")->setState(L"UploadInProgress");
    queue.addTrack("/music/a.flac")->setState(L"TrackSuccessful");
    queue.setSimultaneousUploads(5);
    objectSeed("upload_queue", "settings", queue);
    EarlierQueue earlier;
    earlier.tracks = queue.tracks();
    archiveSeed("upload_queue", "tracks", earlier);
}

// --- the mirrored objects' state ----------------------------------------------------------------

void stateSeeds() {
    Vorlyn::CustomerInfo::State state;
    state.customerId = "C1TARSEK";
    state.marketplaceId = "M1TARSEK";
    state.deviceId = "D1";
    state.premiumAccount = true;
    state.maxTrackCount = 100;
    write("state_archive", "customer", Text::utf32ToUtf8(Vorlyn::toWideText(state), Text::IllFormed::Replace).value());
}

// --- the registry store file --------------------------------------------------------------------

void registrySeeds() {
    Win32::RegistryTree tree;
    Win32::RegistryKey& key = tree.create(L"SOFTWARE\\Tarsek\\Tarsek Music");
    key.path = L"SOFTWARE\\Tarsek\\Tarsek Music";
    const std::vector<std::pair<std::wstring, QVariant>> values = {
        {L"last_used_domain", QStringLiteral("music.tarsek.com")},
        {L"gpuEnabled", true},
        {L"BackgroundHelperEnabled", QByteArray("1")},
        {L"Left", 120},
        {L"total", qlonglong(1) << 40},
        {L"languages", QStringList{QStringLiteral("en"), QStringLiteral("de")}},
        {L"withEmpty", QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")}},
        {L"geometry", QRect(10, 20, 640, 480)},
        {L"size", QSize(800, 600)},
        {L"when", QDateTime::fromMSecsSinceEpoch(1623233894000, Qt::UTC)},
        {L"map", QVariantMap{{QStringLiteral("volume"), 0.5}, {QStringLiteral("list"), QVariantList{1, QStringLiteral("x")}}}},
    };
    for (const auto& [name, variant] : values) {
        Win32::RegistryValue value = Win32::registryValueOf(name, variant);
        if (name == L"map") {
            // The variant stream alone, for the target's second reading.
            write("registry_file", "variant-stream", std::string(value.data.begin(), value.data.end()));
        }
        key.values[Win32::foldCase(name)] = value;
    }
    tree.create(L"SOFTWARE\\Tarsek\\Empty").path = L"SOFTWARE\\Tarsek\\Empty";
    write("registry_file", "store", Win32::RegistryFile::serialise(tree).value());
}

// --- the file cache's index ---------------------------------------------------------------------

void fileCacheSeeds() {
    // The index names files of the cache folder the target uses, which cannot exist; the cache
    // only indexes files that exist, so it is written in a folder of its own and then renamed.
    char pattern[] = "/tmp/tarsek-seeds-XXXXXX";
    if (!mkdtemp(pattern)) {
        g_failed = true;
        return;
    }
    const QString folder = QString::fromLocal8Bit(pattern);
    Vorlyn::FileCache cache(folder);
    for (int i = 0; i < 3; ++i) {
        const QString file = folder + QStringLiteral("/track-%1.mp3").arg(i);
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(QByteArray(100 * (i + 1), 'x'));
        out.close();
        cache.insert(QStringLiteral("https://music.tarsek.com/stream/%1").arg(i), file);
    }
    cache.setMaxSize(100000);
    const QString index = folder + QStringLiteral("/cache.ini");
    cache.save(index);
    QFile in(index);
    in.open(QIODevice::ReadOnly);
    QByteArray text = in.readAll();
    text.replace(QFile::encodeName(folder), "/nonexistent-tarsek-cache");
    write("file_cache_index", "cache", text.toStdString());
    QDir(folder).removeRecursively();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    g_root = argv[1];
    processMessageSeeds();
    wireRequestSeeds();
    peerFrameSeeds();
    storageSeeds();
    storageObjectSeeds();
    stateSeeds();
    registrySeeds();
    fileCacheSeeds();
    return g_failed ? 1 : 0;
}
