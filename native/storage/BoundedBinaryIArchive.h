#pragma once
// The binary input archive of values read back from the local store: the format boost's
// binary_oarchive writes, read with every length and count bounded by the bytes still unread. A
// stored value may be damaged or forged; without the bound a string length or collection count
// taken from it makes boost allocate whatever it claims before the read fails. Here a string may
// be no longer than the bytes left, a wide string no longer than the wide characters they can
// hold, and a collection (its element count, and an unordered one's bucket count) no larger than
// the bytes left, so what a value makes us allocate stays proportional to its size.
// Thread: one archive per thread. Failures are thrown as boost::archive::archive_exception (a
// std::exception): input_stream_error for a length or count the bytes cannot hold and for input
// that ends early (the header included) and for a bool that is neither 0 nor 1, the library's
// own codes for the rest. A tracking flag (the library's bool in a class preamble) other than 0
// or 1 is refused like a bool.

#include <boost/archive/binary_iarchive_impl.hpp>
#include <boost/archive/detail/register_archive.hpp>
#include <boost/serialization/array_optimization.hpp>
#include <boost/serialization/collection_size_type.hpp>
#include <boost/utility/base_from_member.hpp>

#include <cstddef>
#include <streambuf>
#include <string>

namespace Vorlyn {

namespace Detail {

// The archive's input: a stream buffer over the caller's bytes that can tell how many are left.
class ArchiveBytes : public std::streambuf {
public:
    ArchiveBytes(const char* data, std::size_t size);
    std::size_t left() const { return static_cast<std::size_t>(egptr() - gptr()); }
};

}  // namespace Detail

class BoundedBinaryIArchive
    : private boost::base_from_member<Detail::ArchiveBytes>,
      public boost::archive::binary_iarchive_impl<BoundedBinaryIArchive, char, std::char_traits<char>> {
public:
    // Reads the archive header at once (throws for a missing or foreign one). `data` must outlive
    // the archive.
    BoundedBinaryIArchive(const char* data, std::size_t size);
    ~BoundedBinaryIArchive() override = default;

protected:
    using Bytes = boost::base_from_member<Detail::ArchiveBytes>;
    using Impl = boost::archive::binary_iarchive_impl<BoundedBinaryIArchive, char, std::char_traits<char>>;
    using Primitive = boost::archive::basic_binary_iprimitive<BoundedBinaryIArchive, char, std::char_traits<char>>;

    friend class boost::archive::detail::interface_iarchive<BoundedBinaryIArchive>;
    friend class boost::archive::basic_binary_iarchive<BoundedBinaryIArchive>;
    friend class boost::archive::basic_binary_iprimitive<BoundedBinaryIArchive, char, std::char_traits<char>>;
    friend class boost::archive::load_access;

    // The count is bounded here, above the library version's choice of how it is encoded.
    using Impl::load_override;
    void load_override(boost::serialization::collection_size_type& count);

    using Primitive::load;
    // A byte other than 0 or 1 is refused: the library would assert on it, and holding it in a
    // bool is undefined.
    void load(bool& value);
    // The tracking flag of a class preamble holds a bool too.
    void load(boost::archive::tracking_type& tracking);
    void load(std::string& text);
    void load(std::wstring& text);

private:
    // A length prefix, refused when `unit`-sized items of that number do not fit in the bytes left.
    std::size_t readLength(std::size_t unit);
};

}  // namespace Vorlyn

BOOST_SERIALIZATION_REGISTER_ARCHIVE(Vorlyn::BoundedBinaryIArchive)
BOOST_SERIALIZATION_USE_ARRAY_OPTIMIZATION(Vorlyn::BoundedBinaryIArchive)
