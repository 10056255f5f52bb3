#pragma once
// The wide text archives in which cross-process objects carry their state: boost's wide text
// archive format, with two differences that matter for text received from another process.
// Reading bounds every string length and collection count by the length of the text itself, so a
// forged length cannot make the reader allocate without limit. Narrow strings are carried byte for
// byte (each byte as the character of the same value), so text that is not ASCII arrives intact
// instead of breaking the stream.
// Thread: one archive per thread. Failures are thrown (boost::archive::archive_exception, or
// std::exception of the library); toWideText and fromWideText let them through to the caller.

#include <boost/archive/text_wiarchive.hpp>
#include <boost/archive/text_woarchive.hpp>
#include <boost/serialization/collection_size_type.hpp>

#include <cstddef>
#include <sstream>
#include <string>

namespace Vorlyn {

class WideTextOArchive : public boost::archive::text_woarchive_impl<WideTextOArchive> {
public:
    explicit WideTextOArchive(std::wostream& stream);
    ~WideTextOArchive() override = default;

protected:
    friend class boost::archive::detail::interface_oarchive<WideTextOArchive>;
    friend class boost::archive::basic_text_oarchive<WideTextOArchive>;
    friend class boost::archive::save_access;

    using text_woarchive_impl<WideTextOArchive>::save;
    void save(const std::string& text);
};

class WideTextIArchive : public boost::archive::text_wiarchive_impl<WideTextIArchive> {
public:
    // No length or count read from `stream` may exceed `limit` (the length of the whole text).
    WideTextIArchive(std::wistream& stream, std::size_t limit);
    ~WideTextIArchive() override = default;

    // Throws unless only blanks are left in the stream.
    void expectEnd();

protected:
    friend class boost::archive::detail::interface_iarchive<WideTextIArchive>;
    friend class boost::archive::basic_text_iarchive<WideTextIArchive>;
    friend class boost::archive::load_access;

    using text_wiarchive_impl<WideTextIArchive>::load;
    void load(std::string& text);
    void load(std::wstring& text);
    void load(boost::serialization::collection_size_type& count);

private:
    std::size_t readLength();

    std::size_t m_limit;
};

// The wide text archive of `object` (saved as a plain object).
template <class T>
std::wstring toWideText(const T& object) {
    std::wostringstream stream;
    {
        WideTextOArchive archive(stream);
        archive << object;
    }
    return stream.str();
}

// Reads `object` from the archive in `text`; throws for text that is not such an archive, also
// when anything but blanks follows the object (the archive of another form, read as this one).
// What a failed read left in `object` is unspecified: read into a scratch object and keep it on
// success.
template <class T>
void fromWideText(const std::wstring& text, T& object) {
    std::wistringstream stream(text);
    WideTextIArchive archive(stream, text.size());
    archive >> object;
    archive.expectEnd();
}

}  // namespace Vorlyn
