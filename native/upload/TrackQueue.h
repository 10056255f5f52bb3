#pragma once
// The renderer's upload queue: the files queued for upload, each a Track keyed by its path, plus
// the paused flag and the number of simultaneous uploads, persisted per customer. It announces
// each save, each load and each reset on its change signal.
//
// Stored form: the settings under "<customer>.upload.data.obj", one boost binary archive of the
// queue (class version 5: paused, the number of simultaneous uploads); each track under that key
// followed by "." and the hexadecimal digits of its path's bytes, one boost binary archive of the
// track's fields (TrackEntryArchive.h). A change of a track but its progress, which is not stored,
// writes that track's value; a removal deletes the removed tracks' values (unsynced, like every
// write of the store: a deletion lost with the machine's power brings back a removed track);
// save writes the tracks queued since the last save and the settings. A stored track that cannot
// be read, or whose path disagrees with its key, is logged and its value deleted; the others load.
// Earlier versions stored the whole queue as the one value of the settings' key (class versions
// 2 to 4 add the map of path to shared Track). A load reads such a value, then the stored tracks;
// a stored track wins over the old value's track of its path. The old value's other tracks are
// then stored one a value, and the settings replace the old value only once all of them were: a
// client stopped in between finds both forms at its next start and reads them alike. A stored
// queue that cannot be read keeps the tracks read before the failure and still ends its load
// (the stored value is purged by the storage base). A track queued for the customer while their
// load runs stays queued as it is, whether the listing of the stored tracks holds it or not.
//
// Thread: the renderer thread for everything that changes the queue, the storage hooks and the
// slots. The lock (recursive, because the change signal is raised while it is held and its
// listeners read the queue) guards the map, the connections and the paused flag; every change of
// a track's state name is made under it too (TrackState::apply, the intake, the restore), so the
// intake thread may read a state name with inspect.

#include <boost/filesystem/path.hpp>
#include <boost/ptr_container/ptr_map.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/shared_ptr.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/serialization/version.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>
#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Util/src/BaseLock.h"
#include "Util/src/Observable.h"
#include "Util/src/PathOrder.h"
#include "storage/StorageObject.h"
#include "upload/Track.h"

namespace Vorlyn {
namespace Upload {

class TrackQueue : public CustomerStorageObject, public Observable<boost::signals2::signal<void()>> {
public:
    using Lock = Foundation::details::BaseLock<std::recursive_mutex>;
    using TrackMap = std::map<boost::filesystem::path, boost::shared_ptr<Track>, PathOrder>;

    // Starts loading the signed-in customer's stored queue (the storage base's rules).
    TrackQueue();
    ~TrackQueue() override;

    boost::shared_ptr<Track> find(const boost::filesystem::path& path);
    TrackMap tracks();
    // Calls `reader` with the queued track of `path` while holding the lock, so that its state name
    // is read consistently from another thread; false (no call) when the path is not queued.
    bool inspect(const boost::filesystem::path& path, const std::function<void(const Track&)>& reader);
    // Calls `reader` with each queued track, in path order, while holding the lock; the number of
    // tracks read. For a pass over the queue that needs no copy of it.
    size_t inspectAll(const std::function<void(const Track&)>& reader);

    // REQUIRES: lock held. The queued track of the path with its error and state cleared (each
    // change stored), or a new one, stored by the next save.
    boost::shared_ptr<Track> getOrAddTrack(const boost::filesystem::path& path);
    boost::shared_ptr<Track> addTrack(const boost::filesystem::path& path);
    // getOrAddTrack for each path, then one save; the tracks in the order of the paths.
    std::vector<boost::shared_ptr<Track>> addTracks(std::vector<boost::filesystem::path>::const_iterator first,
                                                    std::vector<boost::filesystem::path>::const_iterator last);

    // Stores the tracks queued since the last save and the settings, and raises the change signal.
    void save();

    bool isPaused();
    // Pauses and saves when a track is pending; whether it did.
    bool stop();
    // Clears the paused flag and saves.
    void resume();
    size_t clear();
    size_t clearCompleted();
    void removeTrack(const boost::shared_ptr<Track>& track);
    size_t removeTracks(const std::vector<boost::filesystem::path>& paths);
    void setSimultaneousUploads(int32_t count);
    int32_t simultaneousUploads() const { return m_simultaneousUploads; }
    // A load attempt has ended (a stored queue read, or none found).
    bool loaded() const { return m_loaded; }
    // The storage key of the last load that ended ("<customer>.upload.data.obj"); empty before.
    const std::string& loadedKey() const { return m_loadedKey; }
    // Why what the page sees of the queue is not what is stored: "localStorageUnavailable" when
    // the last load found no store (the browser's could not be opened), "queuedTrackNotStored"
    // while the store refuses a write of a track or of the settings (kept until that value is
    // stored), otherwise empty. A change raises the change signal.
    const std::string& storeError() const { return m_storeError; }

    Lock& lock() { return m_lock; }

    template <class Archive>
    void save(Archive& archive, const unsigned int /*version*/) const {
        archive << m_paused << m_simultaneousUploads;
    }
    template <class Archive>
    void load(Archive& archive, const unsigned int version);
    BOOST_SERIALIZATION_SPLIT_MEMBER()

protected:
    void deserialize(const StorageItem& item) override;
    void serialize(StorageItem& item) override;
    void onDataLoaded() override;
    void onDataNotFound() override;
    void onDataStored(bool stored) override;

private:
    // The key of the stored value of the track of `path`, and the prefix of every such key.
    StorageKey trackStorageKey(const boost::filesystem::path& path) const;
    std::string trackKeyPrefix() const;
    void storeTrack(Track& track);
    // Keeps the keys whose last write the store refused and tells of them (storeError).
    void onStored(const StorageKey& key, bool stored);
    void updateStoreError();
    // Out of the map and no longer followed; its stored value's key is added to `stored`.
    void dropTrack(const boost::shared_ptr<Track>& track, std::vector<StorageKey>& stored);
    void purgeTracks(const std::vector<StorageKey>& stored);
    void loadTracks();
    void onTracksRead(const std::string& prefix, const std::vector<StorageItem>& items);
    // Stores the old value's tracks the queue took from it, then the settings in its place.
    void moveEarlierTracks(const std::vector<boost::shared_ptr<Track>>& taken);
    void endLoad();
    void connectTrack(const boost::shared_ptr<Track>& track);
    void connectTracks();
    void forgetTracks();

    Lock m_lock;
    bool m_paused = false;
    TrackMap m_trackMap;
    TrackMap m_earlier;  // the old value's tracks, between its read and the stored tracks' load
    bool m_earlierFound = false;
    std::vector<boost::shared_ptr<Track>> m_unstored;  // queued since the last save
    boost::ptr_map<std::wstring, boost::signals2::scoped_connection> m_trackConnections;
    // The key prefix (the customer) each queued track was last stored under.
    std::map<boost::filesystem::path, std::string, PathOrder> m_storedUnder;
    bool m_loaded = false;
    std::string m_loadedKey;
    std::set<std::string> m_notStored;  // key texts whose last write was refused
    std::string m_storeError;
    int32_t m_simultaneousUploads = 3;
};

}  // namespace Upload
}  // namespace Vorlyn

BOOST_CLASS_VERSION(Vorlyn::Upload::TrackQueue, 5)
