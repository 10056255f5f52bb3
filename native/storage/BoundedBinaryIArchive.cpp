#include "storage/BoundedBinaryIArchive.h"

#include <boost/archive/impl/archive_serializer_map.ipp>
#include <boost/archive/impl/basic_binary_iarchive.ipp>
#include <boost/archive/impl/basic_binary_iprimitive.ipp>

#include <cstring>

#include "Util/src/MalformedArchive.h"

namespace boost::archive {
template class detail::archive_serializer_map<Vorlyn::BoundedBinaryIArchive>;
template class basic_binary_iprimitive<Vorlyn::BoundedBinaryIArchive, char, std::char_traits<char>>;
template class basic_binary_iarchive<Vorlyn::BoundedBinaryIArchive>;
template class binary_iarchive_impl<Vorlyn::BoundedBinaryIArchive, char, std::char_traits<char>>;
}  // namespace boost::archive

namespace Vorlyn {

namespace Detail {

ArchiveBytes::ArchiveBytes(const char* data, std::size_t size) {
    // The get area is only ever read from.
    char* begin = const_cast<char*>(data);
    setg(begin, begin, begin + size);
}

}  // namespace Detail

// The header is read once this object is whole: it goes through the bounded loads below. The
// library reads the version byte after the signature without checking for the end of the input,
// and takes the end for a version its own assertion rejects: input that stops there is refused
// first.
BoundedBinaryIArchive::BoundedBinaryIArchive(const char* data, std::size_t size)
    : Bytes(data, size), Impl(Bytes::member, 0) {
    if (size <= sizeof(std::size_t) + std::strlen(boost::archive::BOOST_ARCHIVE_SIGNATURE()))
        throwMalformedArchive();
    init(0);
}

std::size_t BoundedBinaryIArchive::readLength(std::size_t unit) {
    std::size_t length = 0;
    Primitive::load(length);
    if (length > Bytes::member.left() / unit)
        throwMalformedArchive();
    return length;
}

void BoundedBinaryIArchive::load_override(boost::serialization::collection_size_type& count) {
    Impl::load_override(count);
    if (count > Bytes::member.left())
        throwMalformedArchive();
}

void BoundedBinaryIArchive::load(bool& value) {
    unsigned char byte = 0;
    load_binary(&byte, 1);
    if (byte > 1)
        throwMalformedArchive();
    value = byte == 1;
}

void BoundedBinaryIArchive::load(boost::archive::tracking_type& tracking) {
    bool value = false;
    load(value);
    tracking = boost::archive::tracking_type(value);
}

void BoundedBinaryIArchive::load(std::string& text) {
    const std::size_t length = readLength(sizeof(char));
    text.resize(length);
    if (length > 0)
        load_binary(&text[0], length);
}

void BoundedBinaryIArchive::load(std::wstring& text) {
    const std::size_t length = readLength(sizeof(wchar_t));
    text.resize(length);
    if (length > 0)
        load_binary(&text[0], length * sizeof(wchar_t));
}

}  // namespace Vorlyn
