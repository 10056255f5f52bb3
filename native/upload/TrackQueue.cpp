#include "upload/TrackQueue.h"

#include <boost/make_shared.hpp>

#include <QString>

#include <optional>

#include "Util/src/LogStream.h"
#include "storage/BoundedBinaryIArchive.h"
#include "storage/StoredClass.h"
#include "Util/src/PathText.h"

namespace Vorlyn {
namespace Upload {

namespace {

std::wstring connectionKey(const boost::filesystem::path& path) { return Wendax::widePath(path); }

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
    if (version < 2)
        return;
    forgetTracks();
    // The map fills as it is read, so the tracks read before a failure stay queued: they are
    // connected like the others, so that their later changes are saved.
    try {
        StoredTrackMap stored{m_trackMap};
        archive >> stored;
    } catch (...) {
        connectTracks();
        throw;
    }
    connectTracks();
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
    saveData();
    notifyObservers();
}

void TrackQueue::onTrackUpdated(TrackUpdateType type) {
    // Progress is not stored: a save for it would write the same bytes again, the whole queue at
    // every progress report of every running upload.
    if (type != PROGRESS_CHANGED)
        saveData();
}

void TrackQueue::connectTrack(const boost::shared_ptr<Track>& track) {
    std::wstring key = connectionKey(track->path);
    m_trackConnections.erase(key);
    m_trackConnections.insert(key, new boost::signals2::scoped_connection(track->updated.connect(
                                       [this](TrackUpdateType type, const boost::filesystem::path&,
                                              const Foundation::WString&) { onTrackUpdated(type); })));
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
    forgetTracks();
    resume();
    if (count > 0)
        save();
    return count;
}

size_t TrackQueue::clearCompleted() {
    std::lock_guard<Lock> guard(m_lock);
    size_t count = 0;
    for (auto entry = m_trackMap.begin(); entry != m_trackMap.end();) {
        if (entry->second->isPending()) {
            ++entry;
            continue;
        }
        boost::shared_ptr<Track> track = entry->second;
        ++entry;
        removeTrack(track);
        ++count;
    }
    if (count > 0)
        save();
    return count;
}

void TrackQueue::removeTrack(const boost::shared_ptr<Track>& track) {
    std::lock_guard<Lock> guard(m_lock);
    m_trackConnections.erase(connectionKey(track->path));
    m_trackMap.erase(track->path);
    if (m_trackMap.empty())
        resume();
}

size_t TrackQueue::removeTracks(const std::vector<boost::filesystem::path>& paths) {
    std::lock_guard<Lock> guard(m_lock);
    size_t count = 0;
    for (const boost::filesystem::path& path : paths) {
        const auto found = m_trackMap.find(path);
        if (found == m_trackMap.end())
            continue;
        boost::shared_ptr<Track> track = found->second;
        removeTrack(track);
        ++count;
    }
    if (count > 0)
        save();
    return count;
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
    // Read into the live queue (not a copy): what was read before a failure stays queued.
    BoundedBinaryIArchive archive(item.data.data(), item.data.size());
    archive >> *this;
}

void TrackQueue::onDataLoaded() {
    m_loaded = true;
    m_loadedKey = storageKey().text();
    notifyObservers();
}

void TrackQueue::onDataNotFound() {
    {
        std::lock_guard<Lock> guard(m_lock);
        forgetTracks();
        m_paused = false;
    }
    m_loaded = true;
    m_loadedKey = storageKey().text();
    notifyObservers();
}

}  // namespace Upload
}  // namespace Vorlyn
