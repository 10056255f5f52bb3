// The lyrics cache on disk: entries by track and marketplace that survive a reopening, what reads
// as not cached (nothing stored, an empty text, a value that is not an archive or claims more than
// it holds), and a cache without a store (shut down, or a folder that cannot be opened).
#include <gtest/gtest.h>

#include <QFile>

#include <boost/archive/binary_oarchive.hpp>
#include <boost/serialization/string.hpp>

#include <sstream>
#include <string>

#include "Util/TempHomeAndLogLines.h"
#include "Util/src/Storage.h"
#include "content/LyricsCache.h"
#include "storage/ValueStorage.h"
#include "support/RecordCatcher.h"

using namespace Vorlyn;

namespace {

class LyricsCacheTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Storage::InitStorageLocations()); }
    std::filesystem::path folder() const { return Storage::GetLyricsCacheLocation().toStdString(); }

    Fixture::TempHome m_home;
};

std::vector<char> archiveOf(const std::string& text) {
    std::ostringstream stream;
    {
        boost::archive::binary_oarchive archive(stream);
        archive << text;
    }
    const std::string bytes = stream.str();
    return std::vector<char>(bytes.begin(), bytes.end());
}

TEST_F(LyricsCacheTest, EntriesAreKeptPerTrackAndMarketplaceAndSurviveReopening) {
    const std::wstring text = L"{\"vuno\":\"A1\",\"lyrics\":\"Sm\u00f8rrebr\u00f8d \U0001F3B5\"}";
    EXPECT_TRUE(LyricsCache::add(L"A1", L"M2", text));
    EXPECT_TRUE(LyricsCache::add(L"A1", L"M3", L"other marketplace"));
    EXPECT_TRUE(LyricsCache::add(L"A1", L"M3", L"replaced"));
    LyricsCache::shutdown();
    // Only the database of this process's one cache exists; it is read back as stored.
    ValueStorage reopened(folder());
    std::vector<char> stored;
    ASSERT_TRUE(reopened.get("A1-M2", stored)) << "the key is the UTF-8 vuno, \"-\", the marketplace id";
    std::string read;
    ASSERT_TRUE(reopened.getObject("A1-M2", read));
    EXPECT_EQ(read, "{\"vuno\":\"A1\",\"lyrics\":\"Sm\xc3\xb8rrebr\xc3\xb8" "d \xf0\x9f\x8e\xb5\"}");
    ASSERT_TRUE(reopened.getObject("A1-M3", read));
    EXPECT_EQ(read, "replaced");
}

TEST_F(LyricsCacheTest, ReadsAsNotCachedWhatIsMissingEmptyOrNotAnArchive) {
    {
        ValueStorage store(folder());
        ASSERT_TRUE(store.put("T-BROKEN", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'a', 'r', 'c', 'h', 'i', 'v', 'e'}));
        std::vector<char> claimsMore = archiveOf("four");
        claimsMore.resize(claimsMore.size() - 2);  // the string's length says 4, two bytes follow
        ASSERT_TRUE(store.put("T-CUT", claimsMore));
        ASSERT_TRUE(store.put("T-EMPTY", archiveOf("")));
    }
    // Nothing stored, an archive cut short, bytes that are no archive, an archive of "".
    for (const wchar_t* marketplace : {L"NEVER", L"CUT", L"BROKEN", L"EMPTY"}) {
        std::wstring out = L"before";
        EXPECT_FALSE(LyricsCache::get(L"T", marketplace, out)) << QString::fromWCharArray(marketplace).toStdString();
        EXPECT_EQ(out, L"") << QString::fromWCharArray(marketplace).toStdString();
    }
    // A damaged entry is replaced by the next answer stored for the track.
    EXPECT_TRUE(LyricsCache::add(L"T", L"BROKEN", L"fresh"));
    std::wstring out;
    EXPECT_TRUE(LyricsCache::get(L"T", L"BROKEN", out));
    EXPECT_EQ(out, L"fresh");
    // Removing an entry that is not stored is accepted.
    EXPECT_TRUE(LyricsCache::remove(L"T", L"NEVER"));
    EXPECT_TRUE(LyricsCache::remove(L"T", L"BROKEN"));
    EXPECT_FALSE(LyricsCache::get(L"T", L"BROKEN", out));
}

// Every operation of a cache without a store answers false and leaves the out text alone.
void expectNoStore(const char* why) {
    std::wstring out = L"untouched";
    EXPECT_FALSE(LyricsCache::add(L"A", L"M", L"t")) << why;
    EXPECT_FALSE(LyricsCache::get(L"A", L"M", out)) << why;
    EXPECT_EQ(out, L"untouched") << why;
    EXPECT_FALSE(LyricsCache::remove(L"A", L"M")) << why;
}

TEST_F(LyricsCacheTest, AfterShutdownNothingIsStoredOrRead) {
    ASSERT_TRUE(LyricsCache::add(L"A", L"M", L"stored"));
    LyricsCache::shutdown();
    expectNoStore("shut down");
}

TEST_F(LyricsCacheTest, AFolderThatCannotBeOpenedIsLoggedOnceAndStoresNothing) {
    // The folder is a file: the database cannot be opened there.
    std::filesystem::remove_all(folder());
    QFile blocker(QString::fromStdString(folder().string()));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    TestSupport::RecordCatcher records;
    expectNoStore("unopenable");
    expectNoStore("unopenable, again");
    const auto failures = records.events("cantCreateLyricsCache");
    ASSERT_EQ(failures.size(), 1u) << "logged once, not at every use";
    EXPECT_EQ(failures[0].metadata().value("cacheLocation").toString().toStdString(), folder().string());
    EXPECT_TRUE(failures[0].metadata().value("exception").toString().startsWith("Unable to create the ValueStorage at: "));
}

}  // namespace
