#include "upload/TrackQueue.h"

#include <boost/make_shared.hpp>

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

#include "Util/src/LogExcerpt.h"
#include "Util/src/LogStream.h"
#include "Util/src/PathText.h"
#include "storage/BoundedBinaryIArchive.h"
#include "storage/StorageImplHolder.h"
#include "storage/StoredClass.h"
#include "upload/TrackEntryArchive.h"

namespace Vorlyn {
namespace Upload {

namespace {

std::wstring connectionKey(const boost::filesystem::path& path) { return Wendax::widePath(path); }

const char kStoreUnavailable[] = "localStorageUnavailable";
const char kNotStored[] = "queuedTrackNotStored";

// Why `item` holds no archive of a track ("" when it does: `track` then holds it).
std::string readStoredTrack(const StorageItem& item, Track& track) {
    if (item.data.empty())
        return "an empty value";
    try {
        BoundedBinaryIArchive archive(item.data.data(), item.data.size());
        TrackEntryArchive entry{track};
        archive >> entry;
    } catch (const std::exception& e) {
        return e.what();
    }
    return std::string();
}

// The stored map of tracks is read here rather than by the library: it stores each track through a
// pointer, and the library follows a damaged class or object id of a pointer into its tables
// unchecked. The bytes are the library's: the map (class preamble) with its count and item
// version, then per entry a pair
// (class preamble the first time) of the path and the shared pointer (class preamble, version 1),
// which holds a class id (-1 for no track) and the track as a tracked object of its class.
struct StoredTracks {
    std::optional<boost::archive::class_id_type> pointerClass;  // every track pointer names one class
    StoredClass trackClass;
};

struct StoredTrackPointer {
    StoredTracks& tracks;
    boost::shared_ptr<Track> track;

    template <class Archive>
    void load(Archive& archive, const unsigned int version) {
        if (version < 1)
            refuseStoredStructure();  // boost 1.32's form, which this program never wrote
        boost::archive::class_id_type classId(0);
        archive >> classId;
        if (classId == boost::archive::class_id_type(-1))
            return;
        if (classId < boost::archive::class_id_type(0) || (tracks.pointerClass && *tracks.pointerClass != classId))
            refuseStoredStructure();
        tracks.pointerClass = classId;
        // Each track is stored once, so its object id names no earlier object worth looking up.
        tracks.trackClass.readObject(archive);
        track = boost::make_shared<Track>();
        track->load(archive, tracks.trackClass.version());
    }
    BOOST_SERIALIZATION_SPLIT_MEMBER()
};

struct StoredTrackEntry {
    StoredTracks& tracks;
    boost::filesystem::path path;
    boost::shared_ptr<Track> track;

    template <class Archive>
    void load(Archive& archive, const unsigned int /*version*/) {
        StoredTrackPointer pointer{tracks, {}};
        archive >> path >> pointer;
        track = pointer.track;
    }
    BOOST_SERIALIZATION_SPLIT_MEMBER()
};

// Stands where the map was saved (its class preamble): adds the stored entries to `trackMap` as
// they are read; a path stored twice keeps its first track.
struct StoredTrackMap {
    TrackQueue::TrackMap& trackMap;

    template <class Archive>
    void load(Archive& archive, const unsigned int /*version*/) {
        boost::serialization::collection_size_type count;
        archive >> count;
        if (archive.get_library_version() > boost::serialization::library_version_type(3)) {
            boost::serialization::item_version_type itemVersion(0);
            archive >> itemVersion;
        }
        StoredTracks tracks;
        for (std::size_t left = count; left > 0; --left) {
            StoredTrackEntry entry{tracks, {}, {}};
            archive >> entry;
            trackMap.emplace(entry.path, entry.track);
        }
    }
    BOOST_SERIALIZATION_SPLIT_MEMBER()
};

}  // namespace

template <class Archive>
void TrackQueue::load(Archive& archive, const unsigned int version) {
    if (version >= 3)
        archive >> m_paused;
    if (version >= 4)
        archive >> m_simultaneousUploads;
    if (version < 2 || version > 4)
        return;
    // The whole queue of earlier versions: its tracks wait for the stored tracks' load. What was
    // read before a failure is kept.
    m_earlierFound = true;
    m_earlier.clear();
    StoredTrackMap stored{m_earlier};
    archive >> stored;
}

TrackQueue::TrackQueue() : CustomerStorageObject("upload", "data", "obj") {}

TrackQueue::~TrackQueue() = default;

boost::shared_ptr<Track> TrackQueue::find(const boost::filesystem::path& path) {
    std::lock_guard<Lock> guard(m_lock);
    const auto found = m_trackMap.find(path);
    return found == m_trackMap.end() ? boost::shared_ptr<Track>() : found->second;
}

TrackQueue::TrackMap TrackQueue::tracks() {
    std::lock_guard<Lock> guard(m_lock);
    return m_trackMap;
}

bool TrackQueue::inspect(const boost::filesystem::path& path, const std::function<void(const Track&)>& reader) {
    std::lock_guard<Lock> guard(m_lock);
    const auto found = m_trackMap.find(path);
    if (found == m_trackMap.end())
        return false;
    reader(*found->second);
    return true;
}

size_t TrackQueue::inspectAll(const std::function<void(const Track&)>& reader) {
    std::lock_guard<Lock> guard(m_lock);
    for (const auto& entry : m_trackMap)
        reader(*entry.second);
    return m_trackMap.size();
}

boost::shared_ptr<Track> TrackQueue::getOrAddTrack(const boost::filesystem::path& path) {
    const auto found = m_trackMap.find(path);
    if (found != m_trackMap.end()) {
        found->second->setError(Foundation::WString());
        found->second->setState(Foundation::WString());
        // The track goes through its chain again: an import status kept from the last run would
        // make a restore after a kill mid-chain take it for imported and never send it again.
        found->second->setImportStatus(NONE);
        return found->second;
    }
    boost::shared_ptr<Track> track(new Track(path));
    m_trackMap[path] = track;
    connectTrack(track);
    m_unstored.push_back(track);
    return track;
}

boost::shared_ptr<Track> TrackQueue::addTrack(const boost::filesystem::path& path) {
    std::lock_guard<Lock> guard(m_lock);
    boost::shared_ptr<Track> track = getOrAddTrack(path);
    save();
    return track;
}

std::vector<boost::shared_ptr<Track>> TrackQueue::addTracks(std::vector<boost::filesystem::path>::const_iterator first,
                                                            std::vector<boost::filesystem::path>::const_iterator last) {
    std::lock_guard<Lock> guard(m_lock);
    std::vector<boost::shared_ptr<Track>> added;
    for (; first != last; ++first)
        added.push_back(getOrAddTrack(*first));
    save();
    return added;
}

void TrackQueue::save() {
    std::vector<boost::shared_ptr<Track>> unstored;
    {
        std::lock_guard<Lock> guard(m_lock);
        unstored.swap(m_unstored);
        for (const boost::shared_ptr<Track>& track : unstored) {
            const auto found = m_trackMap.find(track->path);
            if (found != m_trackMap.end() && found->second == track)  // not removed since
                storeTrack(*track);
        }
    }
    saveData();
    notifyObservers();
}

StorageKey TrackQueue::trackStorageKey(const boost::filesystem::path& path) const {
    // Hexadecimal, so that any bytes of a path make a key that crosses to the browser unchanged.
    return StorageKey::fromText(trackKeyPrefix() + QByteArray::fromStdString(path.string()).toHex().toStdString());
}

std::string TrackQueue::trackKeyPrefix() const { return storageKey().text() + "."; }

void TrackQueue::storeTrack(Track& track) {
    m_storedUnder[track.path] = trackKeyPrefix();
    StorageItem item(trackStorageKey(track.path));
    item.writeObject(TrackEntryArchive{track});
    std::weak_ptr<char> alive = m_alive;
    StorageImplHolder::instance().setValue(item, [this, alive](const StorageKey& key, bool stored) {
        if (!alive.expired())
            onStored(key, stored);
    });
}

void TrackQueue::onDataStored(bool stored) { onStored(storageKey(), stored); }

void TrackQueue::onStored(const StorageKey& key, bool stored) {
    if (stored) {
        m_notStored.erase(key.text());
        updateStoreError();
        return;
    }
    // A state lost here comes back at the next start as it was stored before: a finished upload
    // runs again and meets itself as a duplicate. The page hears of it now, not only the log.
    VORLYN_LOG(Logging::Error, "UploadTrackQueue")
        .setEventName(QStringLiteral("queuedTrackNotStored"))
        .addMetadata(QStringLiteral("itemKey"), QString::fromStdString(key.text()))
        .addMetadata(QStringLiteral("storeUnavailable"), StorageImplHolder::instance().isUnavailable());
    m_notStored.insert(key.text());
    updateStoreError();
}

void TrackQueue::updateStoreError() {
    std::string error;
    if (StorageImplHolder::instance().isUnavailable())
        error = kStoreUnavailable;
    else if (!m_notStored.empty())
        error = kNotStored;
    if (error == m_storeError)
        return;
    m_storeError = error;
    notifyObservers();
}

void TrackQueue::connectTrack(const boost::shared_ptr<Track>& track) {
    std::wstring key = connectionKey(track->path);
    m_trackConnections.erase(key);
    boost::weak_ptr<Track> followed = track;
    m_trackConnections.insert(
        key, new boost::signals2::scoped_connection(track->updated.connect(
                 [this, followed](TrackUpdateType type, const boost::filesystem::path&, const Foundation::WString&) {
                     // Progress is not stored: a write for it would store the same bytes again
                     // at every progress report of every running upload.
                     const boost::shared_ptr<Track> changed = followed.lock();
                     if (changed && type != PROGRESS_CHANGED)
                         storeTrack(*changed);
                 })));
}

void TrackQueue::connectTracks() {
    for (auto entry = m_trackMap.begin(); entry != m_trackMap.end();) {
        // A stored entry without a track, or whose track names another path, cannot be followed.
        if (!entry->second || entry->second->path != entry->first) {
            VORLYN_LOG(Logging::Error, "UploadTrackQueue")
                .setEventName(QStringLiteral("storedTrackDropped"))
                .addMetadata(QStringLiteral("path"), QString::fromStdWString(connectionKey(entry->first)));
            entry = m_trackMap.erase(entry);
            continue;
        }
        connectTrack(entry->second);
        ++entry;
    }
}

void TrackQueue::forgetTracks() {
    m_trackConnections.clear();
    m_trackMap.clear();
    m_unstored.clear();
    m_storedUnder.clear();
    m_notStored.clear();
}

bool TrackQueue::isPaused() {
    std::lock_guard<Lock> guard(m_lock);
    return m_paused;
}

bool TrackQueue::stop() {
    std::lock_guard<Lock> guard(m_lock);
    for (const auto& entry : m_trackMap) {
        if (entry.second->isPending()) {
            m_paused = true;
            save();
            return true;
        }
    }
    return false;
}

void TrackQueue::resume() {
    std::lock_guard<Lock> guard(m_lock);
    m_paused = false;
    save();
}

size_t TrackQueue::clear() {
    std::lock_guard<Lock> guard(m_lock);
    const size_t count = m_trackMap.size();
    std::vector<StorageKey> stored;
    stored.reserve(count);
    for (const auto& entry : m_trackMap)
        stored.push_back(trackStorageKey(entry.first));
    forgetTracks();
    purgeTracks(stored);
    resume();
    if (count > 0)
        save();
    return count;
}

size_t TrackQueue::clearCompleted() {
    std::lock_guard<Lock> guard(m_lock);
    std::vector<StorageKey> stored;
    for (auto entry = m_trackMap.begin(); entry != m_trackMap.end();) {
        if (entry->second->isPending()) {
            ++entry;
            continue;
        }
        boost::shared_ptr<Track> track = entry->second;
        ++entry;
        dropTrack(track, stored);
    }
    purgeTracks(stored);
    if (m_trackMap.empty() && !stored.empty())
        resume();
    if (!stored.empty())
        save();
    return stored.size();
}

void TrackQueue::removeTrack(const boost::shared_ptr<Track>& track) {
    std::lock_guard<Lock> guard(m_lock);
    std::vector<StorageKey> stored;
    dropTrack(track, stored);
    purgeTracks(stored);
    if (m_trackMap.empty())
        resume();
}

void TrackQueue::dropTrack(const boost::shared_ptr<Track>& track, std::vector<StorageKey>& stored) {
    m_trackConnections.erase(connectionKey(track->path));
    m_trackMap.erase(track->path);
    m_storedUnder.erase(track->path);
    stored.push_back(trackStorageKey(track->path));
}

void TrackQueue::purgeTracks(const std::vector<StorageKey>& stored) {
    if (!stored.empty())
        StorageImplHolder::instance().purgeValuesUnsynced(stored);
}

size_t TrackQueue::removeTracks(const std::vector<boost::filesystem::path>& paths) {
    std::lock_guard<Lock> guard(m_lock);
    std::vector<StorageKey> stored;
    for (const boost::filesystem::path& path : paths) {
        const auto found = m_trackMap.find(path);
        if (found == m_trackMap.end())
            continue;
        boost::shared_ptr<Track> track = found->second;
        dropTrack(track, stored);
    }
    purgeTracks(stored);
    if (m_trackMap.empty() && !stored.empty())
        resume();
    if (!stored.empty())
        save();
    return stored.size();
}

void TrackQueue::setSimultaneousUploads(int32_t count) {
    m_simultaneousUploads = count;
    save();
}

void TrackQueue::serialize(StorageItem& item) {
    std::lock_guard<Lock> guard(m_lock);
    item.writeObject(*this);
}

void TrackQueue::deserialize(const StorageItem& item) {
    std::lock_guard<Lock> guard(m_lock);
    if (m_loaded) {
        m_paused = false;
        forgetTracks();
        notifyObservers();
    }
    if (item.data.empty())
        return;
    BoundedBinaryIArchive archive(item.data.data(), item.data.size());
    archive >> *this;
}

void TrackQueue::onDataLoaded() { loadTracks(); }

void TrackQueue::onDataNotFound() {
    {
        std::lock_guard<Lock> guard(m_lock);
        m_paused = false;
    }
    loadTracks();
}

void TrackQueue::loadTracks() {
    StorageImplHolder& storage = StorageImplHolder::instance();
    if (!storage.isReady()) {
        // No store to list from (a browser process without one): the load ends with what it has.
        onTracksRead(trackKeyPrefix(), {});
        return;
    }
    const std::string prefix = trackKeyPrefix();
    std::weak_ptr<char> alive = m_alive;
    storage.getValuesWithPrefix(prefix, [this, alive, prefix](const std::vector<StorageItem>& items) {
        if (!alive.expired())
            onTracksRead(prefix, items);
    });
}

void TrackQueue::onTracksRead(const std::string& prefix, const std::vector<StorageItem>& items) {
    // Another customer's load has begun since: its own listing follows.
    if (prefix != trackKeyPrefix())
        return;
    std::vector<boost::shared_ptr<Track>> taken;
    {
        std::lock_guard<Lock> guard(m_lock);
        // A track queued for this customer while the load ran stays as it is, listed or not (the
        // listing may have been read before its store): the uploader and the page's session follow
        // that object, and a copy read back, or none, would never hear of its end. What another
        // customer queued goes.
        TrackMap live;
        for (const auto& entry : m_trackMap) {
            const auto stored = m_storedUnder.find(entry.first);
            if (stored != m_storedUnder.end() && stored->second == prefix)
                live.insert(entry);
        }
        forgetTracks();
        m_trackMap = std::move(live);
        std::vector<StorageKey> damaged;
        for (const StorageItem& item : items) {
            auto track = boost::make_shared<Track>();
            std::string damage = readStoredTrack(item, *track);
            if (damage.empty() && trackStorageKey(track->path) != item.key)
                damage = "the track's path differs from its stored key";
            if (damage.empty()) {
                m_trackMap.emplace(track->path, track);
                continue;
            }
            VORLYN_LOG(Logging::Error, "UploadTrackQueue")
                .setEventName(QStringLiteral("unable to de-serialize item"))
                .addMetadata(QStringLiteral("itemKey"), logExcerpt(item.key.text().data(), item.key.text().size()))
                .addMetadata(QStringLiteral("exception"), QString::fromStdString(damage));
            damaged.push_back(item.key);
        }
        purgeTracks(damaged);
        // A stored track is newer than the old value's track of its path.
        for (const auto& entry : m_earlier) {
            if (entry.second && m_trackMap.emplace(entry.first, entry.second).second)
                taken.push_back(entry.second);
        }
        m_earlier.clear();
        for (const auto& entry : m_trackMap)
            m_storedUnder[entry.first] = prefix;
        connectTracks();
    }
    if (m_earlierFound) {
        m_earlierFound = false;
        moveEarlierTracks(taken);
    }
    endLoad();
}

void TrackQueue::moveEarlierTracks(const std::vector<boost::shared_ptr<Track>>& taken) {
    std::vector<StorageItem> items;
    {
        std::lock_guard<Lock> guard(m_lock);
        for (const boost::shared_ptr<Track>& track : taken) {
            const auto found = m_trackMap.find(track->path);
            if (found == m_trackMap.end() || found->second != track)  // dropped as unfollowable
                continue;
            items.emplace_back(trackStorageKey(track->path));
            items.back().writeObject(TrackEntryArchive{*track});
        }
    }
    if (items.empty()) {
        saveData();
        return;
    }
    struct Pending {
        size_t left;
        bool stored;
    };
    auto pending = std::make_shared<Pending>(Pending{items.size(), true});
    std::weak_ptr<char> alive = m_alive;
    for (const StorageItem& item : items) {
        StorageImplHolder::instance().setValue(item, [this, alive, pending](const StorageKey&, bool ok) {
            pending->stored = pending->stored && ok;
            if (--pending->left > 0 || alive.expired())
                return;
            if (pending->stored) {
                // The store writes in order, so the settings land after every track before them.
                saveData();
                return;
            }
            // The old value stays, and the next load takes its tracks over again.
            VORLYN_LOG(Logging::Error, "UploadTrackQueue").setEventName(QStringLiteral("queuedTracksNotStored"));
        });
    }
}

void TrackQueue::endLoad() {
    m_loaded = true;
    m_loadedKey = storageKey().text();
    m_storeError = StorageImplHolder::instance().isUnavailable() ? kStoreUnavailable
                   : m_notStored.empty()                         ? ""
                                                                 : kNotStored;
    notifyObservers();
}

}  // namespace Upload
}  // namespace Vorlyn
