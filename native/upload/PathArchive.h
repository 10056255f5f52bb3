#pragma once
// The archive form of a file path in the upload queue's stored tracks and in the track states the
// browser sends: the path's wide text as one std::wstring, as an object of class version 0. The
// wide text is the path's UTF-8 bytes decoded (widePath), so a path the file system spells with
// any bytes that are valid UTF-8 comes back exactly as it was written.
// Thread: any; no state.

#include <boost/filesystem/path.hpp>
#include <boost/serialization/split_free.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/version.hpp>

#include <string>

#include "Util/src/PathText.h"

namespace boost {
namespace serialization {

template <class Archive>
void save(Archive& archive, const boost::filesystem::path& path, const unsigned int /*version*/) {
    const std::wstring text = Vorlyn::Wendax::widePath(path);
    archive << text;
}

template <class Archive>
void load(Archive& archive, boost::filesystem::path& path, const unsigned int /*version*/) {
    std::wstring text;
    archive >> text;
    path = Vorlyn::Wendax::pathFromWide(Foundation::WString(text));
}

template <class Archive>
void serialize(Archive& archive, boost::filesystem::path& path, const unsigned int version) {
    split_free(archive, path, version);
}

}  // namespace serialization
}  // namespace boost

BOOST_CLASS_VERSION(boost::filesystem::path, 0)
