#pragma once
// The renderer's record of one file in the upload queue: its path (the queue's key), when it was
// queued, the name of the last state the browser's jobs reported, its tags, upload progress, the
// cloud library's object id, the last error text and how the library took it in. Each mutator
// that changes something announces it on `updated` with the kind of change, the path and the
// state name as they are afterwards; the queue saves on it, the page object and the sessions
// follow it. The queue stores tracks through shared pointers in its archive (class version 2).
// Thread: the renderer thread for every mutator and every slot of `updated`. The record takes no
// lock of its own: the queue's lock guards the state name, and the intake thread reads it only
// under that lock (TrackQueue::inspect).

#include <boost/filesystem/path.hpp>
#include <boost/serialization/shared_ptr.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/serialization/version.hpp>
#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <string>

#include "Util/src/StringImpl.h"
#include "upload/PathArchive.h"

namespace Vorlyn {
namespace Upload {

enum ImportStatus : int32_t {
    NONE = 1,
    IMPORTED = 2,
    UPLOADED = 3,
};

// "IMPORTED", "UPLOADED", and "NONE" for every other value.
Foundation::WString importStatusName(int32_t status);

enum TrackUpdateType {
    METADATA_CHANGED = 0,
    STATUS_CHANGED = 1,
    ERROR_CHANGED = 2,
    PROGRESS_CHANGED = 3,
};

// "TrackSuccessful", "UploadSuccess" or "MatchSuccess".
bool isSuccessState(const Foundation::WString& state);

// The key a file is queued under, also the path that opens it (FileSystemUtility::QueuePathKey).
boost::filesystem::path queueKey(const boost::filesystem::path& path);

class Track {
public:
    struct Metadata {
        Foundation::WString title;
        Foundation::WString artist;
        Foundation::WString album;
        int32_t duration = 0;

        bool operator==(const Metadata& other) const {
            return title == other.title && artist == other.artist && album == other.album && duration == other.duration;
        }

        template <class Archive>
        void serialize(Archive& archive, const unsigned int /*version*/) {
            archive& title& artist& album& duration;
        }
    };

    using UpdatedSignal = boost::signals2::signal<void(TrackUpdateType, const boost::filesystem::path&,
                                                       const Foundation::WString&)>;

    // A newly queued file: dateAdded now, everything else empty, import status NONE.
    explicit Track(const boost::filesystem::path& path);
    // For the archive only.
    Track();
    Track(const Track&) = delete;
    Track& operator=(const Track&) = delete;

    // Copies the four values and announces METADATA_CHANGED, also when nothing changed.
    void setMetadata(const Metadata& metadata);
    void setObjectId(const std::string& objectId);
    void setState(const Foundation::WString& state);
    void setImportStatus(ImportStatus status);
    // Reports the "UploadTrackError" metric for every text not beginning with "WendaxException"
    // (also an unchanged or empty one), then announces a new text.
    void setError(const Foundation::WString& error);
    void setProgress(int32_t progress);

    bool isError() const;
    bool isCanceled() const;
    bool isDuplicate() const;
    bool isPaused() const;
    bool isSuccessful() const;
    bool isPending() const;
    bool hasState() const { return !state.empty(); }
    bool isRetryable() const;
    bool isImportedUnconfirmed() const;
    // Its chain went past the check for a copy in the cloud library (a match or an upload was
    // under way, or a stop of the queue paused it): the library may hold it while the queue never
    // heard so. A copy found under its path later is then its own, not a duplicate: the check
    // found none before.
    bool mayBeInLibrary() const;

    UpdatedSignal updated;
    boost::filesystem::path path;
    int32_t dateAdded = 0;
    Foundation::WString state;
    Metadata metadata;
    int32_t progress = 0;
    std::string objectId;
    Foundation::WString error;
    int32_t importStatus = NONE;

    template <class Archive>
    void save(Archive& archive, const unsigned int /*version*/) const {
        archive << path << dateAdded << state << metadata << objectId << importStatus << error;
    }

    template <class Archive>
    void load(Archive& archive, const unsigned int version);
    BOOST_SERIALIZATION_SPLIT_MEMBER()

private:
    void changeText(Foundation::WString& field, const Foundation::WString& value, TrackUpdateType type);
    void announce(TrackUpdateType type) { updated(type, path, state); }
};

template <class Archive>
void Track::load(Archive& archive, const unsigned int version) {
    archive >> path >> dateAdded >> state >> metadata >> objectId;
    if (version >= 1)
        archive >> importStatus;
    if (version >= 2)
        archive >> error;
}

}  // namespace Upload
}  // namespace Vorlyn

BOOST_CLASS_VERSION(Vorlyn::Upload::Track, 2)
BOOST_CLASS_VERSION(Vorlyn::Upload::Track::Metadata, 0)
