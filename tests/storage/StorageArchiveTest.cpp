// Reading stored values back: what boost's binary archive writes reads the same through the
// bounded archive, and a value whose lengths or counts claim more than its bytes hold, or that
// ends early, is refused before anything is allocated for it and leaves the target as it was.
#include <gtest/gtest.h>

#include <boost/archive/archive_exception.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/utility.hpp>
#include <boost/serialization/vector.hpp>

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "ArchiveBytes.h"
#include "support/ByteChanges.h"
#include "storage/StorageItem.h"
#include "Util/src/StringImpl.h"

using namespace Vorlyn;
using boost::archive::binary_oarchive;
using boost::serialization::collection_size_type;
using boost::serialization::item_version_type;
using Fixture::archiveBytes;
using Fixture::archiveOf;
using Fixture::Fields;
using Foundation::WString;

namespace {

const StorageKey kKey("*", "c", "t", "obj");

// Nested the way a model object keeps its collections.
struct Library {
    std::map<std::string, std::vector<WString>> playlists;
    std::vector<std::map<int32_t, std::string>> pages;
    WString owner;

    bool operator==(const Library& other) const {
        return playlists == other.playlists && pages == other.pages && owner == other.owner;
    }
    template <class Archive>
    void serialize(Archive& archive, const unsigned int) {
        archive& playlists& pages& owner;
    }
};

Library sampleLibrary() {
    Library library;
    library.playlists["road \xE2\x99\xAB"] = {WString(L"caf\u00E9"), WString(L"\U0001F3B5 night"), WString()};
    library.playlists["empty"] = {};
    library.pages = {{{1, "one"}, {-2, std::string("nul\0inside", 10)}}, {}};
    library.owner = WString(L"\u6771\u4EAC");
    return library;
}

template <class T>
void expectRoundTrip(const char* name, const T& value) {
    SCOPED_TRACE(name);
    T read{};
    StorageItem(kKey, archiveOf(value)).readObject(read);
    EXPECT_EQ(read, value);
}

TEST(StorageArchive, ReadsWhatBoostsBinaryArchiveWrites) {
    expectRoundTrip("empty string", std::string());
    expectRoundTrip("UTF-8 string", std::string("caf\xC3\xA9 \xF0\x9F\x8E\xB5"));
    expectRoundTrip("string with NUL", std::string("a\0b", 3));
    expectRoundTrip("long string", std::string(100000, 'x'));
    expectRoundTrip("empty wide string", WString());
    expectRoundTrip("wide string beyond the BMP", WString(L"\u00E9\u6771\U0001F3B5"));
    expectRoundTrip("vector of ints", std::vector<int32_t>{7, -1, 0x7FFFFFFF});
    expectRoundTrip("empty vector", std::vector<int32_t>{});
    expectRoundTrip("vector of strings", std::vector<std::string>{"a", "", "bc"});
    expectRoundTrip("vector of wide strings", std::vector<WString>{WString(L"x"), WString(L"\u00FC")});
    expectRoundTrip("map", std::map<std::string, WString>{{"k", WString(L"v")}, {"", WString()}});
    expectRoundTrip("nested", sampleLibrary());
}

// One kind of length or count field: the stored value it heads, claiming `claim` items, with or
// without what follows the field.
struct Kind {
    const char* name;
    std::function<std::vector<char>(std::uint64_t claim, bool withRest)> forge;
    std::uint64_t trueClaim;  // what the real value below claims
    std::vector<char> real;
    std::size_t unit;  // bytes an item of the claim takes at least
    std::function<void(const StorageItem&)> read;
};

std::vector<Kind> kinds() {
    return {
        {"string",
         [](std::uint64_t claim, bool withRest) {
             return archiveBytes([&](binary_oarchive& a) {
                 a << static_cast<std::size_t>(claim);
                 if (withRest)
                     a.save_binary("abcdefgh", 8);
             });
         },
         8, archiveOf(std::string("abcdefgh")), 1,
         [](const StorageItem& item) {
             std::string s;
             item.readObject(s);
         }},
        {"wide string",
         [](std::uint64_t claim, bool withRest) {
             // WString is a class: its text stands where a class's member does.
             return archiveBytes([&](binary_oarchive& a) {
                 a << Fields{[&](binary_oarchive& f) {
                     f << static_cast<std::size_t>(claim);
                     if (withRest)
                         f.save_binary(L"abcd", 4 * sizeof(wchar_t));
                 }};
             });
         },
         4, archiveOf(WString(L"abcd")), sizeof(wchar_t),
         [](const StorageItem& item) {
             WString s;
             item.readObject(s);
         }},
        {"vector",
         [](std::uint64_t claim, bool withRest) {
             // A vector of numbers is saved bare: its count, then its items.
             return archiveBytes([&](binary_oarchive& a) {
                 a << collection_size_type(claim);
                 if (withRest)
                     a << int32_t(1) << int32_t(2) << int32_t(3);
             });
         },
         3, archiveOf(std::vector<int32_t>{1, 2, 3}), 1,
         [](const StorageItem& item) {
             std::vector<int32_t> v;
             item.readObject(v);
         }},
        {"map",
         [](std::uint64_t claim, bool withRest) {
             return archiveBytes([&](binary_oarchive& a) {
                 a << Fields{[&](binary_oarchive& f) {
                     f << collection_size_type(claim);
                     if (withRest)
                         f << item_version_type(0) << std::pair<const std::string, int32_t>("k", 5);
                 }};
             });
         },
         1, archiveOf(std::map<std::string, int32_t>{{"k", 5}}), 1,
         [](const StorageItem& item) {
             std::map<std::string, int32_t> m;
             item.readObject(m);
         }},
    };
}

TEST(StorageArchive, ALengthOrCountBeyondTheBytesLeftIsRefusedBeforeItIsAllocated) {
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        // The forgery stands where boost puts the field: told the truth, it is the real value.
        ASSERT_EQ(kind.forge(kind.trueClaim, true), kind.real);
        EXPECT_NO_THROW(kind.read(StorageItem(kKey, kind.real)));

        const std::size_t whole = kind.real.size();
        const std::size_t left = whole - kind.forge(0, false).size();
        const struct {
            const char* name;
            std::uint64_t claim;
        } claims[] = {
            {"2^40", std::uint64_t(1) << 40},
            {"just above the bytes left", left / kind.unit + 1},
            {"the size of the whole input", whole},
            {"all ones", std::numeric_limits<std::uint64_t>::max()},
        };
        for (const auto& c : claims) {
            SCOPED_TRACE(c.name);
            EXPECT_THROW(kind.read(StorageItem(kKey, kind.forge(c.claim, true))), boost::archive::archive_exception);
        }
    }
}

TEST(StorageArchive, EveryCutOfAValueIsRefusedAndLeavesTheTargetAsItWas) {
    const std::vector<char> bytes = archiveOf(sampleLibrary());
    Library before;
    before.owner = WString(L"before");
    before.pages = {{{9, "nine"}}};
    for (std::size_t size = 1; size < bytes.size(); ++size) {
        SCOPED_TRACE(size);
        Library read = before;
        EXPECT_THROW(StorageItem(kKey, std::vector<char>(bytes.begin(), bytes.begin() + size)).readObject(read),
                     boost::archive::archive_exception);
        EXPECT_EQ(read, before);
    }
}

TEST(StorageArchive, EveryValueWithOneByteChangedIsReadOrRefusedAndARefusalLeavesTheTargetAsItWas) {
    // Class preambles (a tracking flag the library holds in a bool, a class version), counts,
    // lengths and the bytes of texts and numbers, nested as the model objects keep them.
    Library before;
    before.owner = WString(L"before");
    size_t refused = 0;
    for (const TestSupport::ByteChange& change : TestSupport::singleByteChanges(archiveOf(sampleLibrary()))) {
        SCOPED_TRACE(change.name());
        Library read = before;
        try {
            StorageItem(kKey, change.bytes).readObject(read);
        } catch (const boost::archive::archive_exception&) {
            EXPECT_EQ(read, before);
            ++refused;
        }
    }
    EXPECT_GT(refused, 0u);
}

}  // namespace
