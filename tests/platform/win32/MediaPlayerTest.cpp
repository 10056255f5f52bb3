/*
 * Drives the Media Player COM interfaces that a Win32::ScopedMediaPlayer serves from a
 * MediaPlayerSetup, which holds the library, the installed classes and the errors to return. A
 * test fills the setup, builds the scoped player and then goes through createCore from the core to
 * collections, lists and items, with info and urlsOf turning the answers into plain strings. The
 * fixture initialises COM around each test and then demands a live object count of zero, so
 * references must be released in the test body. The last test needs no COM and checks how a
 * library is read from JSON.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "FactSourcesAndFiles.h"
#include "win32/Windows.h"

namespace {

using Win32::MediaPlayerCall;
using Win32::MediaPlayerSetup;

// Two of the three items are audio, one spelled "audio" and the other "Audio", so a query by
// MediaType finds both only if it ignores case. The video item between them shows that the filter
// drops something and keeps the order of the rest.
Win32::MediaPlayerLibrary smallLibrary() {
    Win32::MediaPlayerLibrary library;
    library.items = {
        {{{L"SourceURL", L"/music/Harbour Lights.mp3"}, {L"MediaType", L"audio"}, {L"Title", L"Harbour Lights"}}},
        {{{L"SourceURL", L"/video/Clip.wmv"}, {L"MediaType", L"video"}}},
        {{{L"SourceURL", L"/music/Brassmoth Live.flac"}, {L"MediaType", L"Audio"}, {L"Author", L"Brassmoth"}}},
    };
    // The first list mixes a library file with a stream address that is not among the items, and
    // the second has no members.
    library.playlists = {
        {L"Evening", L"Static", {L"/music/Brassmoth Live.flac", L"http://radio.tarsek.com/stream"}},
        {L"Recently added", L"Auto", {}},
    };
    return library;
}

// Creates the player and takes its core interface; null when either step fails.
IWMPCore* createCore(HRESULT* result, const CLSID& classId = CLSID_WindowsMediaPlayer) {
    IUnknown* player = nullptr;
    *result = CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&player));
    if (FAILED(*result)) return nullptr;
    IWMPCore* core = nullptr;
    *result = player->QueryInterface(IID_IWMPCore, reinterpret_cast<void**>(&core));
    // QueryInterface took a reference of its own for the core, so this one is given back whether
    // or not it succeeded. After a failure this keeps the player from staying in the live object
    // count.
    player->Release();
    return core;
}

// Returns empty text both for a missing attribute and for a failed read, so a caller that must
// tell them apart passes result.
std::wstring info(IWMPMedia* media, const wchar_t* attribute, HRESULT* result = nullptr) {
    BSTR value = nullptr;
    const HRESULT got = media->getItemInfo(const_cast<BSTR>(attribute), &value);
    if (result) *result = got;
    std::wstring text = value ? value : L"";
    // The string returned by getItemInfo belongs to the caller, and SysFreeString accepts the null
    // left by a failed read.
    SysFreeString(value);
    return text;
}

// The "SourceURL"s of a list's items.
std::vector<std::wstring> urlsOf(IWMPPlaylist* list) {
    std::vector<std::wstring> urls;
    LONG count = 0;
    EXPECT_EQ(list->get_count(&count), S_OK);
    for (LONG i = 0; i < count; ++i) {
        IWMPMedia* media = nullptr;
        // An item that cannot be fetched is left out, so the result can be shorter than the list's
        // count and its indexes need not match the list's.
        if (FAILED(list->get_Item(i, &media))) continue;
        urls.push_back(info(media, L"SourceURL"));
        media->Release();
    }
    return urls;
}

class MediaPlayer : public testing::Test {
protected:
    // S_OK is demanded, not just success: S_FALSE would mean that COM was already initialised on
    // this thread, for example by an unbalanced call in an earlier test.
    void SetUp() override { ASSERT_EQ(CoInitialize(nullptr), S_OK); }
    void TearDown() override {
        CoUninitialize();
        // Counted after CoUninitialize, when the test body is over. An ASSERT that leaves a test
        // early skips its Release calls, so this check may then fail as well, as a consequence of
        // the first failure.
        EXPECT_EQ(Win32::liveComObjectCount(), 0u) << "a test left an object unreleased";
    }
};

}  // namespace

TEST_F(MediaPlayer, OnlyAnInstalledClassIsCreated) {
    HRESULT result = S_OK;
    // No ScopedMediaPlayer exists yet, so this is the state without any player set up.
    EXPECT_EQ(createCore(&result), nullptr);
    EXPECT_EQ(result, REGDB_E_CLASSNOTREG) << "Linux has no player";
    struct Case {
        const char* name;
        bool installed;
        bool legacy;
        HRESULT current;
        HRESULT older;
    } const cases[] = {
        {"the current player", true, false, S_OK, REGDB_E_CLASSNOTREG},
        {"the 6.4 control", false, true, REGDB_E_CLASSNOTREG, S_OK},
        {"neither", false, false, REGDB_E_CLASSNOTREG, REGDB_E_CLASSNOTREG},
    };
    for (const Case& c : cases) {
        MediaPlayerSetup setup;
        setup.installed = c.installed;
        setup.legacyInstalled = c.legacy;
        // Lives for one round of the loop, so each case starts from its own setup. Both class ids
        // are tried against it, which shows that installing one class does not make the other
        // available.
        Win32::ScopedMediaPlayer player(setup);
        for (const auto& [classId, expected] : {std::pair{CLSID_WindowsMediaPlayer, c.current}, std::pair{CLSID_WindowsMediaPlayer64, c.older}}) {
            IWMPCore* core = createCore(&result, classId);
            EXPECT_EQ(result, expected) << c.name;
            if (core) core->Release();
        }
    }
}

TEST_F(MediaPlayer, ServesAudioItemsPlaylistsAndAddedFiles) {
    MediaPlayerSetup setup;
    setup.library = smallLibrary();
    Win32::ScopedMediaPlayer player(setup);
    HRESULT result = S_OK;
    IWMPCore* core = createCore(&result);
    ASSERT_NE(core, nullptr);
    IWMPMediaCollection* collection = nullptr;
    ASSERT_EQ(core->get_mediaCollection(&collection), S_OK);

    IWMPMedia* added = nullptr;
    // Added before the audio query, because the list expected below has the new file as its third
    // entry, after the two from the library.
    ASSERT_EQ(collection->add(const_cast<BSTR>(L"/music/New.mp3"), &added), S_OK);
    BSTR url = nullptr;
    EXPECT_EQ(added->get_sourceURL(&url), S_OK);
    EXPECT_EQ(std::wstring(url), L"/music/New.mp3");
    SysFreeString(url);
    added->Release();
    // An empty path is refused, and it must not show up in addedPaths, which is compared at the
    // end.
    EXPECT_EQ(collection->add(const_cast<BSTR>(L""), nullptr), E_INVALIDARG);

    IWMPPlaylist* audio = nullptr;
    ASSERT_EQ(collection->getByAttribute(const_cast<BSTR>(L"MediaType"), const_cast<BSTR>(L"audio"), &audio), S_OK);
    EXPECT_EQ(urlsOf(audio), (std::vector<std::wstring>{L"/music/Harbour Lights.mp3", L"/music/Brassmoth Live.flac",
                                                         L"/music/New.mp3"}));
    IWMPMedia* first = nullptr;
    ASSERT_EQ(audio->get_Item(0, &first), S_OK);
    EXPECT_EQ(info(first, L"Title"), L"Harbour Lights");
    EXPECT_EQ(info(first, L"Author"), L"") << "a missing attribute reads as empty text";
    first->Release();
    // The list holds three items at indexes 0 to 2, so 3 is the first one out of range.
    EXPECT_EQ(audio->get_Item(3, &first), E_INVALIDARG);
    audio->Release();

    IWMPPlaylistCollection* playlists = nullptr;
    ASSERT_EQ(core->get_playlistCollection(&playlists), S_OK);
    IWMPPlaylistArray* all = nullptr;
    ASSERT_EQ(playlists->getAll(&all), S_OK);
    LONG count = 0;
    EXPECT_EQ(all->get_count(&count), S_OK);
    ASSERT_EQ(count, 2);
    IWMPPlaylist* evening = nullptr;
    ASSERT_EQ(all->Item(0, &evening), S_OK);
    BSTR title = nullptr;
    EXPECT_EQ(evening->getItemInfo(const_cast<BSTR>(L"Title"), &title), S_OK);
    EXPECT_EQ(std::wstring(title), L"Evening");
    SysFreeString(title);
    // The stream address comes back as a SourceURL although no library item has it, so members
    // need not be in the library.
    EXPECT_EQ(urlsOf(evening), (std::vector<std::wstring>{L"/music/Brassmoth Live.flac", L"http://radio.tarsek.com/stream"}));
    evening->Release();
    all->Release();
    playlists->Release();
    collection->Release();
    EXPECT_EQ(core->close(), S_OK);
    core->Release();
    // Read after every COM object is released: the record belongs to the scoped player and
    // outlives the core and its collections.
    EXPECT_EQ(player.addedPaths(), std::vector<std::wstring>{L"/music/New.mp3"});
}

TEST_F(MediaPlayer, FailsTheCallsItemsAttributesAndFilesItWasToldTo) {
    MediaPlayerSetup setup;
    setup.library = smallLibrary();
    // Failures are keyed by what they hit: an item by its SourceURL, an attribute by the pair of
    // SourceURL and name, a file by its path. A playlist has no SourceURL, so its title takes that
    // place in the pair, as with "Evening" below.
    setup.failingItems[L"/music/Harbour Lights.mp3"] = E_FAIL;
    setup.failingAttributes[{L"/music/Brassmoth Live.flac", L"Author"}] = E_INVALIDARG;
    setup.failingAttributes[{L"Evening", L"PlaylistType"}] = E_FAIL;
    setup.failingFiles[L"/music/Refused.mp3"] = static_cast<HRESULT>(0x80070005);
    Win32::ScopedMediaPlayer player(setup);
    HRESULT result = S_OK;
    IWMPCore* core = createCore(&result);
    ASSERT_NE(core, nullptr);
    IWMPMediaCollection* collection = nullptr;
    ASSERT_EQ(core->get_mediaCollection(&collection), S_OK);
    EXPECT_EQ(collection->add(const_cast<BSTR>(L"/music/Refused.mp3"), nullptr), static_cast<HRESULT>(0x80070005));
    IWMPPlaylist* audio = nullptr;
    ASSERT_EQ(collection->getByAttribute(const_cast<BSTR>(L"MediaType"), const_cast<BSTR>(L"AUDIO"), &audio), S_OK);
    IWMPMedia* media = nullptr;
    // The failing item keeps its place in the list: index 0 gives the error and index 1 is still
    // the next audio item.
    EXPECT_EQ(audio->get_Item(0, &media), E_FAIL);
    ASSERT_EQ(audio->get_Item(1, &media), S_OK);
    HRESULT read = S_OK;
    // Only the result matters here, so the returned text is dropped.
    info(media, L"Author", &read);
    EXPECT_EQ(read, E_INVALIDARG);
    // The failure is limited to the Author attribute. The value also keeps its stored capital,
    // although the query used "AUDIO".
    EXPECT_EQ(info(media, L"MediaType"), L"Audio");
    media->Release();
    audio->Release();

    IWMPPlaylistCollection* playlists = nullptr;
    ASSERT_EQ(core->get_playlistCollection(&playlists), S_OK);
    IWMPPlaylistArray* all = nullptr;
    ASSERT_EQ(playlists->getAll(&all), S_OK);
    IWMPPlaylist* evening = nullptr;
    ASSERT_EQ(all->Item(0, &evening), S_OK);
    BSTR type = nullptr;
    EXPECT_EQ(evening->getItemInfo(const_cast<BSTR>(L"PlaylistType"), &type), E_FAIL);
    evening->Release();
    all->Release();
    playlists->Release();
    collection->Release();
    core->Release();
    // A refused file is not recorded as added.
    EXPECT_TRUE(player.addedPaths().empty());

    // Each call on its own.
    const MediaPlayerCall calls[] = {MediaPlayerCall::QueryCore, MediaPlayerCall::GetMediaCollection,
                                     MediaPlayerCall::GetPlaylistCollection, MediaPlayerCall::GetByAttribute,
                                     MediaPlayerCall::ListCount, MediaPlayerCall::GetAll, MediaPlayerCall::ArrayCount,
                                     MediaPlayerCall::Close};
    for (MediaPlayerCall call : calls) {
        MediaPlayerSetup failing;
        failing.library = smallLibrary();
        failing.failingCalls[call] = E_FAIL;
        // The outer player is still alive here, and its setup has none of these call failures. The
        // E_FAIL expected below can therefore come only from this newer one, which must take over
        // while it exists.
        Win32::ScopedMediaPlayer failingPlayer(failing);
        HRESULT failed = S_OK;
        IWMPCore* failingCore = createCore(&failed);
        // This failure happens inside createCore, so there is no core to go on with and nothing to
        // release.
        if (call == MediaPlayerCall::QueryCore) {
            EXPECT_EQ(failed, E_FAIL);
            EXPECT_EQ(failingCore, nullptr);
            continue;
        }
        ASSERT_NE(failingCore, nullptr);
        IWMPMediaCollection* media = nullptr;
        IWMPPlaylistCollection* lists = nullptr;
        IWMPPlaylist* items = nullptr;
        IWMPPlaylistArray* array = nullptr;
        LONG count = 0;
        // Each step runs only if the one before succeeded, so seen keeps the first failure. For
        // ArrayCount, five calls succeed, the array's get_count gives E_FAIL and close is skipped.
        // If the chosen call did not fail, seen would end as S_OK and the check would catch it.
        HRESULT seen = failingCore->get_mediaCollection(&media);
        if (SUCCEEDED(seen)) seen = media->getByAttribute(const_cast<BSTR>(L"MediaType"), const_cast<BSTR>(L"audio"), &items);
        if (SUCCEEDED(seen)) seen = items->get_count(&count);
        if (SUCCEEDED(seen)) seen = failingCore->get_playlistCollection(&lists);
        if (SUCCEEDED(seen)) seen = lists->getAll(&array);
        if (SUCCEEDED(seen)) seen = array->get_count(&count);
        if (SUCCEEDED(seen)) seen = failingCore->close();
        EXPECT_EQ(seen, E_FAIL) << static_cast<int>(call);
        // Objects behind the failing step were never fetched and are still null. The core is
        // released separately, even when close failed.
        for (IUnknown* object : std::initializer_list<IUnknown*>{media, lists, items, array}) {
            if (object) object->Release();
        }
        failingCore->Release();
    }
}

TEST(MediaPlayerLibraryFile, ReadsItemsAndPlaylistsOrRefusesTheFile) {
    Win32Test::TemporaryFolder folder;
    const std::string good = folder.file("library.json");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read.
    std::ofstream(good) << R"({"items": [{"SourceURL": "/music/Harbour Lights.mp3", "MediaType": "audio", "Title": "Harbour Lights"}],
                              "playlists": [{"Title": "Evening", "PlaylistType": "Static", "members": ["/music/Harbour Lights.mp3"]}]})";
    const auto library = Win32::readMediaPlayerLibrary(good);
    ASSERT_TRUE(library);
    ASSERT_EQ(library->items.size(), 1u);
    EXPECT_EQ(library->items[0].attributes.at(L"Title"), L"Harbour Lights");
    ASSERT_EQ(library->playlists.size(), 1u);
    EXPECT_EQ(library->playlists[0].members, std::vector<std::wstring>{L"/music/Harbour Lights.mp3"});

    // In order: no JSON at all, an attribute that is a number, an item that is not an object, a
    // playlist without PlaylistType, and a member that is not a string. One such entry makes the
    // whole file refused.
    const char* const bad[] = {
        "not json",
        R"({"items": [{"Title": 7}]})",
        R"({"items": ["text"]})",
        R"({"playlists": [{"Title": "No type", "members": []}]})",
        R"({"playlists": [{"Title": "T", "PlaylistType": "Static", "members": [1]}]})",
    };
    for (const char* text : bad) {
        std::ofstream(folder.file("bad.json"), std::ios::trunc) << text;
        EXPECT_FALSE(Win32::readMediaPlayerLibrary(folder.file("bad.json"))) << text;
    }
    EXPECT_FALSE(Win32::readMediaPlayerLibrary(folder.file("missing.json")));
}
