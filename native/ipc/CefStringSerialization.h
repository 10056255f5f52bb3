#pragma once
// Lets boost.serialization carry an engine string: it is saved as its wide string and loaded by
// reading a wide string and assigning it (UTF-16 text round-trips unchanged).

#include <boost/serialization/split_free.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/tracking.hpp>

#include <string>

#include "platform/cef/cef_string.h"

namespace boost::serialization {

template <class Archive>
void save(Archive& archive, const CefString& text, const unsigned int) {
    const std::wstring wide = text.ToWString();
    archive << wide;
}

template <class Archive>
void load(Archive& archive, CefString& text, const unsigned int) {
    std::wstring wide;
    archive >> wide;
    text.FromWString(wide);
}

}  // namespace boost::serialization

BOOST_SERIALIZATION_SPLIT_FREE(CefString)
BOOST_CLASS_TRACKING(CefString, boost::serialization::track_never)
