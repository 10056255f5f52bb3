/*
 * Writes and reads Boost text archives over wide streams, with a string stored as its length, one
 * blank and its characters. Lengths and collection counts pass through readLength, which holds
 * them to the limit given at construction, and bad input ends in throwMalformedArchive. After the
 * last value the caller can use expectEnd to reject trailing data.
 */
#include "ipc/WideTextArchive.h"

#include <boost/archive/impl/archive_serializer_map.ipp>
#include <boost/archive/impl/basic_text_iarchive.ipp>
#include <boost/archive/impl/basic_text_oarchive.ipp>
#include <boost/archive/impl/text_wiarchive_impl.ipp>
#include <boost/archive/impl/text_woarchive_impl.ipp>

#include "Util/src/MalformedArchive.h"

namespace boost::archive {
// Explicit instantiation emits the Boost base code for these two archive classes here, from the
// .ipp files included above.
template class detail::archive_serializer_map<Vorlyn::WideTextOArchive>;
template class basic_text_oarchive<Vorlyn::WideTextOArchive>;
template class text_woarchive_impl<Vorlyn::WideTextOArchive>;
template class detail::archive_serializer_map<Vorlyn::WideTextIArchive>;
template class basic_text_iarchive<Vorlyn::WideTextIArchive>;
template class text_wiarchive_impl<Vorlyn::WideTextIArchive>;
}  // namespace boost::archive

namespace Vorlyn {

WideTextOArchive::WideTextOArchive(std::wostream& stream) : text_woarchive_impl<WideTextOArchive>(stream, 0) {
    // Writes the archive header, which the reader's init expects before the first value.
    init();
}

void WideTextOArchive::save(const std::string& text) {
    *this->This() << text.size();
    // Puts the blank after the length: "abc" is stored as "3 abc".
    this->This()->newtoken();
    // Going through unsigned char keeps byte 0xE9 as 0xE9; a sign-extended value would fail the
    // 0xFF check in load.
    for (char c : text)
        os.put(static_cast<wchar_t>(static_cast<unsigned char>(c)));
}

WideTextIArchive::WideTextIArchive(std::wistream& stream, std::size_t limit)
    : text_wiarchive_impl<WideTextIArchive>(stream, 0), m_limit(limit) {
    init();
}

std::size_t WideTextIArchive::readLength() {
    std::size_t length = 0;
    *this->This() >> length;
    // Checked before the callers reserve or resize, so a huge length in the input cannot force a
    // huge allocation.
    if (length > m_limit)
        throwMalformedArchive();
    return length;
}

void WideTextIArchive::load(std::string& text) {
    std::size_t length = readLength();
    is.get();  // the blank before the characters
    text.clear();
    text.reserve(length);
    while (length-- > 0) {
        const std::wistream::int_type c = is.get();
        if (c > 0xFF)  // also the end of the stream
            throwMalformedArchive();
        text += static_cast<char>(c);
    }
}

void WideTextIArchive::load(std::wstring& text) {
    const std::size_t length = readLength();
    is.get();
    text.resize(length);
    is.read(&text[0], static_cast<std::streamsize>(length));
    // A short read means the stream ended inside the text; length 0 reads nothing and passes.
    if (static_cast<std::size_t>(is.gcount()) != length)
        throwMalformedArchive();
}

void WideTextIArchive::expectEnd() {
    is >> std::ws;
    if (is.peek() != std::wistream::traits_type::eof())
        throwMalformedArchive();
}

void WideTextIArchive::load(boost::serialization::collection_size_type& count) {
    count = boost::serialization::collection_size_type(readLength());
}

}  // namespace Vorlyn
