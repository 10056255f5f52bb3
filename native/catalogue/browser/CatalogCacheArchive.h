#pragma once
// The form in which earlier versions stored the whole response cache as one value: a boost binary
// archive of this object (class version 1) holding the entries in boost.multi_index's own form,
// each entry (class version 1) as key, value, expiry. The cache reads it once, at the first load
// after an upgrade; writing it is left to tests and benchmarks that need such a value. Reading
// ignores both versions, and goes through MultiIndexReader, which checks the node references at
// the value's end instead of following them.
// Thread: a plain value.

#include <boost/serialization/split_member.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>

#include "catalogue/browser/CatalogCache.h"
#include "storage/MultiIndexReader.h"

namespace Vorlyn {
namespace Nuvex {

struct CatalogCacheArchive {
    CatalogCache::Entries entries;

    template <class Archive>
    void save(Archive& archive, const unsigned int /*version*/) const {
        archive << entries;
    }
    template <class Archive>
    void load(Archive& archive, const unsigned int /*version*/) {
        MultiIndexReader<CatalogCache::Entries> reader(
            [this](const CatalogCache::CacheEntry& entry) { entries.insert(entry); });
        archive >> reader;
    }
    BOOST_SERIALIZATION_SPLIT_MEMBER()
};

}  // namespace Nuvex
}  // namespace Vorlyn

BOOST_CLASS_VERSION(Vorlyn::Nuvex::CatalogCacheArchive, 1)
BOOST_CLASS_TRACKING(Vorlyn::Nuvex::CatalogCacheArchive, boost::serialization::track_never)
