// Multi-index containers and bimaps read back from stored values without the library's loader:
// the same elements in the same order of equivalents as the library's own loader gives, from
// the bytes the library writes; and a move of the stored order that the library refuses, refused.
#include <gtest/gtest.h>

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/binary_iarchive.hpp>
#include <boost/bimap.hpp>
#include <boost/bimap/multiset_of.hpp>
#include <boost/bimap/set_of.hpp>
#include <boost/multi_index/hashed_index.hpp>
#include <boost/multi_index/member.hpp>
#include <boost/multi_index/ordered_index.hpp>
#include <boost/multi_index_container.hpp>
#include <boost/serialization/string.hpp>

#include <cstdint>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ArchiveBytes.h"
#include "storage/MultiIndexReader.h"
#include "storage/BoundedBinaryIArchive.h"

using namespace Vorlyn;

namespace {

struct Entry {
    std::string key;
    int64_t expiry = 0;
    template <class Archive>
    void serialize(Archive& archive, const unsigned int) {
        archive& key& expiry;
    }
};
struct byKey {};
struct byExpiry {};
using Entries = boost::multi_index_container<
    Entry, boost::multi_index::indexed_by<
               boost::multi_index::hashed_unique<boost::multi_index::tag<byKey>,
                                                 boost::multi_index::member<Entry, std::string, &Entry::key>>,
               boost::multi_index::ordered_non_unique<boost::multi_index::tag<byExpiry>,
                                                      boost::multi_index::member<Entry, int64_t, &Entry::expiry>>>>;
using Plays = boost::bimap<boost::bimaps::set_of<std::wstring>,
                           boost::bimaps::multiset_of<int64_t, std::greater<int64_t>>>;

// Reads what the library wrote of `written` through `reader`, which stands where it was saved.
template <class Reader, class Container>
void readBack(const Container& written, Reader& reader) {
    const std::vector<char> bytes = Fixture::archiveOf(written);
    BoundedBinaryIArchive archive(bytes.data(), bytes.size());
    archive >> reader;
}

Entries entriesReadBack(const Entries& written) {
    Entries read;
    MultiIndexReader<Entries> reader([&read](const Entry& entry) { read.insert(entry); });
    readBack(written, reader);
    return read;
}

Plays playsReadBack(const Plays& written) {
    Plays read;
    BimapReader<Plays> reader(read);
    readBack(written, reader);
    return read;
}

// The library's own loader, for input it wrote itself.
template <class Container>
Container libraryReadBack(const Container& written) {
    const std::vector<char> bytes = Fixture::archiveOf(written);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    boost::archive::binary_iarchive archive(in);
    Container read;
    archive >> read;
    return read;
}

std::vector<std::string> expiryOrder(const Entries& entries) {
    std::vector<std::string> keys;
    for (const Entry& entry : entries.get<byExpiry>())
        keys.push_back(entry.key + "@" + std::to_string(entry.expiry));
    return keys;
}

std::vector<std::wstring> playOrder(const Plays& plays) {
    std::vector<std::wstring> keys;
    for (const auto& play : plays.right)
        keys.push_back(play.second + L"@" + std::to_wstring(play.first));
    return keys;
}

TEST(MultiIndexReader, ReadsWhatTheLibraryWritesInTheOrderItsOwnLoaderGives) {
    // Few distinct times among many elements: long runs of equivalents in orders their keys (and
    // their hashes) do not give, so the stored values carry many moves.
    for (unsigned seed = 0; seed < 40; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        Entries entries;
        Plays plays;
        const int count = seed < 2 ? int(seed) : 30;
        for (int i = 0; i < count; ++i) {
            entries.insert(Entry{"k" + std::to_string(random() % 60), int64_t(random() % 4)});
            plays.insert(Plays::value_type(L"s" + std::to_wstring(random() % 60), int64_t(random() % 4)));
        }
        EXPECT_EQ(expiryOrder(entriesReadBack(entries)), expiryOrder(libraryReadBack(entries)));
        EXPECT_EQ(expiryOrder(entriesReadBack(entries)), expiryOrder(entries));
        EXPECT_EQ(playOrder(playsReadBack(plays)), playOrder(libraryReadBack(plays)));
        EXPECT_EQ(playOrder(playsReadBack(plays)), playOrder(plays));
    }
}

TEST(MultiIndexReader, AMoveThatPutsAnElementAfterALargerKeyIsRefused) {
    // Elements 0 and 1 share the smaller key, element 2 has the larger one.
    StoredIndexOrder order({0, 1, 2}, {false, false, true});
    order.moveAfter(1, 0);
    EXPECT_EQ(order.order(), (std::vector<std::size_t>{1, 0, 2}));
    order.moveAfter(0, 2);  // a smaller key before it: first among its equivalents, where it was
    EXPECT_EQ(order.order(), (std::vector<std::size_t>{1, 0, 2}));
    order.moveFirst(0);
    EXPECT_EQ(order.order(), (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_THROW(order.moveAfter(2, 1), boost::archive::archive_exception);
}

}  // namespace
