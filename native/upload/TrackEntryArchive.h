#pragma once
// The stored form of one queued track, a value of its own beside the queue's settings: a boost
// binary archive (standard header) of this object, class version 2 and never tracked, holding the
// track's fields in Track's own order (path, date added, state, metadata, object id, import
// status, error). Its class version is the version of the fields, read as Track reads them, so a
// value written at version 0 or 1 reads the fields it has.
// Thread: a plain value over a track that the caller keeps for its life.

#include <boost/serialization/split_member.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>

#include "upload/Track.h"

namespace Vorlyn {
namespace Upload {

struct TrackEntryArchive {
    static_assert(boost::serialization::version<Track>::value == 2,
                  "a new version of Track's fields is a new version of its stored value too");

    Track& track;

    template <class Archive>
    void save(Archive& archive, const unsigned int /*version*/) const {
        track.save(archive, boost::serialization::version<Track>::value);
    }
    template <class Archive>
    void load(Archive& archive, const unsigned int version) {
        track.load(archive, version);
    }
    BOOST_SERIALIZATION_SPLIT_MEMBER()
};

}  // namespace Upload
}  // namespace Vorlyn

BOOST_CLASS_VERSION(Vorlyn::Upload::TrackEntryArchive, 2)
BOOST_CLASS_TRACKING(Vorlyn::Upload::TrackEntryArchive, boost::serialization::track_never)
