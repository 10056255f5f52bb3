/*
 * Keeps the JSON text of one album or playlist current between the store, the lookup service and
 * the page. create() makes the object and starts the load; the storage callbacks send a usable
 * young text at once and then ask for a lookup. The answer comes back through lookupResponse() and
 * reaches setData(), which alone decides whether a new text is sent and saved. Destroy cancels the
 * lookup before the catalogue releases the item, and later requests are only logged.
 */
#include "catalogue/browser/CatalogItem.h"

#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>
#include <rapidjson/stringbuffer.h>

#include <chrono>

#include "Util/src/LogStream.h"
#include "Json/JsonDocument.h"
#include "catalogue/browser/Catalog.h"
#include "catalogue/browser/CatalogEntryStates.h"
#include "catalogue/browser/CatalogWriters.h"
#include "catalogue/browser/LookupClient.h"
#include "ipc/ProcessMessageRouter.h"

namespace Vorlyn {
namespace Nuvex {

// The stored form of an item.
struct CatalogItemArchive {
    StringImpl vuno;
    int32_t storedTime = 0;
    std::string data;

    // Reading and writing share this one function, so the order of the three members is the stored
    // layout; changing it makes existing archives unreadable.
    template <class Archive>
    void serialize(Archive& archive, const unsigned int /*version*/) {
        archive& vuno& storedTime& data;
    }
};

}  // namespace Nuvex
}  // namespace Vorlyn

// Both macros specialise boost templates, so they stand at global scope, ahead of the code that
// archives the type. Without tracking, boost keeps no record of object addresses, which suits the
// temporary that CatalogItem::serialize() writes.
BOOST_CLASS_VERSION(Vorlyn::Nuvex::CatalogItemArchive, 1)
BOOST_CLASS_TRACKING(Vorlyn::Nuvex::CatalogItemArchive, boost::serialization::track_never)

namespace Vorlyn {
namespace Nuvex {

namespace {


// Parses the whole text just to check it. Valid JSON of another kind, such as [] or 5, is refused
// too.
bool isJsonObject(const std::string& text) {
    rapidjson::Document document;
    JS::getDocument(text, document);
    return !document.HasParseError() && document.IsObject();
}

// Every kept track has an "isInLibrary" text that is not "false" in any letter case.
bool allTracksInLibrary(const std::vector<TrackEntry>& tracks) {
    // One empty or "false" text settles the answer; with no tracks the loop does not run and the
    // result is true.
    for (const TrackEntry& track : tracks) {
        if (track.isInLibrary.empty() || isFalseText(track.isInLibrary))
            return false;
    }
    return true;
}

}  // namespace

// The steady clock does not follow changes of the wall clock. Its starting point is unspecified,
// so a value has meaning only as a difference from another.
int64_t currentTimeMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The clock is cut to its low 32 bits and held in the archive's signed type: 3000000000 is kept as
// -1294967296, and the cast back to unsigned in onDataLoaded() restores it.
CatalogItem::CatalogItem(const StringImpl& vuno, Catalog* catalog, ItemType type)
    : BaseObject(vuno.toUtf8(), catalog),
      BaseObjectMessageInterface(vuno.toUtf8()),
      StorageObject("NuvexCatalog", itemTypeName(type), vuno.toUtf8()),
      m_vuno(vuno),
      m_storedTime(static_cast<int32_t>(static_cast<uint32_t>(currentTimeMs()))) {
    ProcessMessageRouter::instance().RegisterMessageHandler(this);
}

// Pairs with the registration in the constructor, which handed the router a pointer to this
// object.
CatalogItem::~CatalogItem() {
    ProcessMessageRouter::instance().UnregisterMessageHandler(this);
    VORLYN_LOG(Logging::Trace, "Nuvex_CatalogItem");
}

// For a time stored at 4294967000 and a clock now at 1000, the unsigned difference is 1296 ms, so
// the text is young. A difference of exactly kMaxShownAgeMs is already too old.
bool CatalogItem::isYoung(uint32_t storedTime, uint32_t now) {
    // Modulo 2^32: the clock's low bits wrap every 49.7 days.
    return static_cast<uint32_t>(now - storedTime) < kMaxShownAgeMs;
}

bool CatalogItem::setData(const std::string& text) {
    if (text == m_data)
        return false;
    // The member is replaced before the save because serialize() archives m_data, not the
    // argument.
    m_data = text;
    sendUpdate(m_data);
    saveData();
    return true;
}

// Playlists use this version as it stands, while Album overrides it. An answer that is no object
// leaves the held text untouched.
void CatalogItem::lookupResponse(const rapidjson::Value& document) {
    if (!document.IsObject()) {
        VORLYN_LOG(Logging::Error, "Nuvex_CatalogItem")
                .setEventName(QStringLiteral("LookupResponseParseError"))
                .addMetadata(QStringLiteral("vuno"), QString::fromStdWString(m_vuno))
            << "response: " << JS::documentExcerpt(document);
        return;
    }
    setData(JS::documentToString(document));
}

void CatalogItem::onDestroyObject() {
    // Set before the release, so that a Refresh handled from here on is refused.
    m_destroyed = true;
    m_catalog->releaseCatalogItem(m_vuno);
}

void CatalogItem::onRefreshObject() {
    if (m_destroyed) {
        VORLYN_LOG(Logging::Error, "Nuvex_CatalogItem")
            .setEventName(QStringLiteral("refreshAfterDestroy"))
            .addMetadata(QStringLiteral("vuno"), QString::fromStdWString(m_vuno));
        return;
    }
    requestData();
}

void CatalogItem::deserialize(const StorageItem& item) {
    CatalogItemArchive read;
    item.readObject(read);
    // The vuno stays the one the item was made for, whatever the stored value claims.
    m_storedTime = read.storedTime;
    m_data = std::move(read.data);
}

// The braces fill the archive by position, so they must follow its field order, and the struct
// must stay an aggregate.
void CatalogItem::serialize(StorageItem& item) { item.writeObject(CatalogItemArchive{m_vuno, m_storedTime, m_data}); }

void CatalogItem::onDataLoaded() {
    if (!m_data.empty() && !isJsonObject(m_data)) {
        VORLYN_LOG(Logging::Error, "Nuvex_CatalogItem")
            .setEventName(QStringLiteral("storedDataUnusable"))
            .addMetadata(QStringLiteral("vuno"), QString::fromStdWString(m_vuno));
        // With the bad text gone, setData() compares the coming answer with an empty text and so
        // does not mistake it for a known one.
        m_data.clear();
    } else if (!m_data.empty() &&
               isYoung(static_cast<uint32_t>(m_storedTime), static_cast<uint32_t>(currentTimeMs()))) {
        sendUpdate(m_data);
    }
    // Asked for in every case; a young stored text only bridges the wait.
    requestData();
}

void CatalogItem::onDataNotFound() { requestData(); }

LookedUpItem::LookedUpItem(const StringImpl& vuno, Catalog* catalog, ItemType type)
    : CatalogItem(vuno, catalog, type), m_lookupClient(new LookupClient(vuno)) {}

// Defined here, where LookupClient is a complete type; the header only declares it, and releasing
// the reference needs the full class.
LookedUpItem::~LookedUpItem() = default;

void LookedUpItem::requestData() {
    // The client is null once Destroy has run. This also stops a storage callback that arrives
    // afterwards, which does not pass the check in onRefreshObject().
    if (!m_lookupClient) {
        VORLYN_LOG(Logging::Error, "Nuvex_CatalogItem")
            .setEventName(QStringLiteral("refreshAfterDestroy"))
            .addMetadata(QStringLiteral("vuno"), QString::fromStdWString(m_vuno));
        return;
    }
    m_lookupClient->requestData(this);
}

void LookedUpItem::onDestroyObject() {
    // The lookup in flight would hold the item, and an answer would still be processed for a page
    // that no one shows.
    if (m_lookupClient)
        m_lookupClient->cancel();
    m_lookupClient = nullptr;
    // Comes last, since the release may drop a reference that keeps this object alive.
    CatalogItem::onDestroyObject();
}

CefRefPtr<Album> Album::create(const StringImpl& vuno, Catalog* catalog) {
    // The reference is held before loading starts; otherwise a reference taken and dropped during
    // the load could delete the new object.
    CefRefPtr<Album> album = new Album(vuno, catalog);
    album->loadData();
    return album;
}

void Album::lookupResponse(const rapidjson::Value& document) {
    AlbumEntry entry;
    if (!document.IsObject() || !parseWith<JSON::AlbumEntryState>(document, entry)) {
        VORLYN_LOG(Logging::Error, "Nuvex_Album")
                .setEventName(QStringLiteral("LookupResponseParseError"))
                .addMetadata(QStringLiteral("vuno"), QString::fromStdWString(m_vuno))
            << "response: " << JS::documentExcerpt(document);
        return;
    }
    std::vector<TrackEntry> kept;
    for (TrackEntry& track : entry.tracks) {
        // The comparison is exact, so a track whose text is empty or "True" is dropped.
        if (track.isTavikItem == L"true")
            kept.push_back(std::move(track));
    }
    entry.tracks = std::move(kept);
    // Computed after the filter and in place of the answer's own flag. If two kept tracks say
    // "true" and a dropped one says "false", the album is still "true".
    entry.isInLibrary = allTracksInLibrary(entry.tracks) ? L"true" : L"false";
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writeAlbumEntry(entry, writer);
    // The rebuilt text is what gets compared, so a change in a part of the answer that
    // writeAlbumEntry() does not write causes no update.
    setData(buffer.GetString());
}

CefRefPtr<Playlist> Playlist::create(const StringImpl& vuno, Catalog* catalog) {
    CefRefPtr<Playlist> playlist = new Playlist(vuno, catalog);
    playlist->loadData();
    return playlist;
}

}  // namespace Nuvex
}  // namespace Vorlyn
