/*
 * Plays the part of the media player from a library and a table of failures that a test supplies.
 * ScopedMediaPlayer publishes that state, createMediaPlayer builds a Player on it, and the
 * collections, lists and items reached from there share the same state. Calls look up a planned
 * failure first, then work on the library. Added files go into the shared library, where later
 * searches and the test find them, while lists already handed out keep their own copies.
 * Separately, readMediaPlayerLibrary builds a library from a JSON file.
 */
#include "win32/com/MediaPlayer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <mutex>
#include <optional>

#include "win32/base/WideText.h"
#include "win32/com/ComObject.h"
#include "win32/registry/MachineRegistry.h"

// The first two ids appear again as text in the component keys that ScopedMediaPlayer writes, so
// both spellings must stay in step.
const CLSID CLSID_WindowsMediaPlayer = {0x6BF52A52, 0x394A, 0x11d3, {0xB1, 0x53, 0x00, 0xC0, 0x4F, 0x79, 0xFA, 0xA6}};
const CLSID CLSID_WindowsMediaPlayer64 = {0x22d6f312, 0xb0f6, 0x11d0, {0x94, 0xab, 0x00, 0x80, 0xc7, 0x4c, 0x7e, 0x95}};
const IID IID_IWMPCore = {0xD84CCA99, 0xCCE2, 0x11d2, {0x9E, 0xCC, 0x00, 0x00, 0xF8, 0x08, 0x59, 0x81}};
const IID IID_IWMPMediaCollection = {0x7a5e0010, 0x0000, 0x4000, {0x80, 0x00, 0x54, 0x61, 0x72, 0x73, 0x65, 0x6b}};
const IID IID_IWMPMedia = {0x7a5e0011, 0x0000, 0x4000, {0x80, 0x00, 0x54, 0x61, 0x72, 0x73, 0x65, 0x6b}};
const IID IID_IWMPPlaylist = {0x7a5e0012, 0x0000, 0x4000, {0x80, 0x00, 0x54, 0x61, 0x72, 0x73, 0x65, 0x6b}};
const IID IID_IWMPPlaylistArray = {0x7a5e0013, 0x0000, 0x4000, {0x80, 0x00, 0x54, 0x61, 0x72, 0x73, 0x65, 0x6b}};
const IID IID_IWMPPlaylistCollection = {0x7a5e0014, 0x0000, 0x4000, {0x80, 0x00, 0x54, 0x61, 0x72, 0x73, 0x65, 0x6b}};

namespace Win32 {

// What the fake player's objects share with the test that set it up.
struct MediaPlayerState {
    // Guards the lists below, which a test may read while a player adds to them. Mutable because
    // the const look-ups lock it too.
    mutable std::mutex mutex;
    MediaPlayerSetup setup;
    // Paths in the order they were added, with repeats kept. Refused files do not appear.
    std::vector<std::wstring> added;

    // This and the two look-ups below take the mutex themselves. It is not recursive, so a caller
    // must not already hold it.
    std::optional<HRESULT> failure(MediaPlayerCall call) const {
        std::lock_guard<std::mutex> lock(mutex);
        return find(setup.failingCalls, call);
    }
    std::optional<HRESULT> itemFailure(const std::wstring& sourceUrl) const {
        std::lock_guard<std::mutex> lock(mutex);
        return find(setup.failingItems, sourceUrl);
    }
    // The owner is an item's source URL or a playlist's title, depending on which object asks.
    std::optional<HRESULT> attributeFailure(const std::wstring& owner, const std::wstring& attribute) const {
        std::lock_guard<std::mutex> lock(mutex);
        return find(setup.failingAttributes, std::make_pair(owner, attribute));
    }

private:
    // Expects the mutex to be held. The result is a copy, so nothing points into the map once the
    // lock is gone.
    template <class Map, class Key>
    static std::optional<HRESULT> find(const Map& map, const Key& key) {
        const auto it = map.find(key);
        if (it == map.end()) return std::nullopt;
        return it->second;
    }
};

namespace {

using State = MediaPlayerState;

std::mutex g_currentMutex;
// Objects hold their own shared pointer to the state, so a player still in use survives the reset
// of this one.
std::shared_ptr<State> g_current;  // GUARDED_BY(g_currentMutex)

std::wstring componentKey(const wchar_t* classId) {
    return std::wstring(L"Software\\Microsoft\\Active Setup\\Installed Components\\") + classId;
}

// Empty text still yields an allocated, zero-length string, so a null result can only mean that
// memory ran out. The caller frees the string with SysFreeString.
HRESULT handOut(const std::wstring& text, BSTR* out) {
    if (!out) return E_POINTER;
    *out = SysAllocString(text.c_str());
    return *out ? S_OK : E_OUTOFMEMORY;
}

// An item without this attribute is known by the empty string, which is then also the key its
// failures are looked up under.
std::wstring sourceUrlOf(const MediaPlayerItem& item) {
    const auto it = item.attributes.find(L"SourceURL");
    return it == item.attributes.end() ? std::wstring() : it->second;
}

// Holds its own copy of the item, so it stays valid and unchanged whatever happens to the library
// or to the list it came from.
class Media final : public ComObject<IWMPMedia> {
public:
    Media(std::shared_ptr<State> state, MediaPlayerItem item)
        : ComObject(IID_IWMPMedia), m_state(std::move(state)), m_item(std::move(item)) {}
    HRESULT get_sourceURL(BSTR* url) override { return handOut(sourceUrlOf(m_item), url); }
    HRESULT getItemInfo(BSTR name, BSTR* value) override {
        if (!value) return E_POINTER;
        *value = nullptr;
        const std::wstring attribute(viewOf(name));
        if (const auto fault = m_state->attributeFailure(sourceUrlOf(m_item), attribute)) return *fault;
        const auto it = m_item.attributes.find(attribute);
        // An attribute the item lacks is not an error: the caller gets S_OK and an empty string.
        return handOut(it == m_item.attributes.end() ? std::wstring() : it->second, value);
    }

private:
    std::shared_ptr<State> m_state;
    MediaPlayerItem m_item;
};

// A list of items with, when it is one of the library's playlists, its title and type.
class ItemList final : public ComObject<IWMPPlaylist> {
public:
    // Search results pass no playlist; PlaylistArray passes the one whose members these are.
    ItemList(std::shared_ptr<State> state, std::vector<MediaPlayerItem> items, std::optional<MediaPlayerPlaylist> playlist)
        : ComObject(IID_IWMPPlaylist), m_state(std::move(state)), m_items(std::move(items)), m_playlist(std::move(playlist)) {}
    HRESULT get_count(LONG* count) override {
        if (!count) return E_POINTER;
        if (const auto fault = m_state->failure(MediaPlayerCall::ListCount)) return *fault;
        *count = static_cast<LONG>(m_items.size());
        return S_OK;
    }
    HRESULT get_Item(LONG index, IWMPMedia** item) override {
        if (!item) return E_POINTER;
        *item = nullptr;
        if (const auto fault = m_state->failure(MediaPlayerCall::ListItem)) return *fault;
        // Indexes start at 0: a list of three accepts 0 to 2. The range must be checked before the
        // next step, which reads the item to find its URL.
        if (index < 0 || size_t(index) >= m_items.size()) return E_INVALIDARG;
        if (const auto fault = m_state->itemFailure(sourceUrlOf(m_items[size_t(index)]))) return *fault;
        *item = new Media(m_state, m_items[size_t(index)]);
        return S_OK;
    }
    HRESULT getItemInfo(BSTR name, BSTR* value) override {
        if (!value) return E_POINTER;
        *value = nullptr;
        const std::wstring attribute(viewOf(name));
        // A search result has no title or type, so it answers every name with an empty string and
        // never consults the planned failures.
        if (!m_playlist) return handOut(std::wstring(), value);
        if (const auto fault = m_state->attributeFailure(m_playlist->title, attribute)) return *fault;
        if (attribute == L"Title") return handOut(m_playlist->title, value);
        if (attribute == L"PlaylistType") return handOut(m_playlist->type, value);
        return handOut(std::wstring(), value);
    }

private:
    std::shared_ptr<State> m_state;
    std::vector<MediaPlayerItem> m_items;
    std::optional<MediaPlayerPlaylist> m_playlist;
};

// Works on a snapshot: playlists and items are copied together under one lock, so they match each
// other and later calls can read them without locking. A file added afterwards shows up only in an
// array from a new getAll.
class PlaylistArray final : public ComObject<IWMPPlaylistArray> {
public:
    explicit PlaylistArray(std::shared_ptr<State> state) : ComObject(IID_IWMPPlaylistArray), m_state(std::move(state)) {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_playlists = m_state->setup.library.playlists;
        m_items = m_state->setup.library.items;
    }
    HRESULT get_count(LONG* count) override {
        if (!count) return E_POINTER;
        if (const auto fault = m_state->failure(MediaPlayerCall::ArrayCount)) return *fault;
        *count = static_cast<LONG>(m_playlists.size());
        return S_OK;
    }
    HRESULT Item(LONG index, IWMPPlaylist** playlist) override {
        if (!playlist) return E_POINTER;
        *playlist = nullptr;
        if (const auto fault = m_state->failure(MediaPlayerCall::ArrayItem)) return *fault;
        if (index < 0 || size_t(index) >= m_playlists.size()) return E_INVALIDARG;
        // The new list receives copies of the members and of the playlist, so it may outlive this
        // array.
        const MediaPlayerPlaylist& found = m_playlists[size_t(index)];
        *playlist = new ItemList(m_state, membersOf(found), found);
        return S_OK;
    }

private:
    // A member the library does not hold is an item with only its path.
    std::vector<MediaPlayerItem> membersOf(const MediaPlayerPlaylist& playlist) const {
        // Members keep the playlist's order, and a path listed twice gives two items.
        std::vector<MediaPlayerItem> members;
        for (const std::wstring& url : playlist.members) {
            // Paths are compared exactly, case included, unlike the values in getByAttribute. The
            // first match wins.
            const auto it = std::find_if(m_items.begin(), m_items.end(),
                                         [&](const MediaPlayerItem& item) { return sourceUrlOf(item) == url; });
            members.push_back(it != m_items.end() ? *it : MediaPlayerItem{{{L"SourceURL", url}}});
        }
        return members;
    }

    std::shared_ptr<State> m_state;
    std::vector<MediaPlayerPlaylist> m_playlists;
    std::vector<MediaPlayerItem> m_items;
};

class PlaylistCollection final : public ComObject<IWMPPlaylistCollection> {
public:
    explicit PlaylistCollection(std::shared_ptr<State> state)
        : ComObject(IID_IWMPPlaylistCollection), m_state(std::move(state)) {}
    HRESULT getAll(IWMPPlaylistArray** playlists) override {
        if (!playlists) return E_POINTER;
        *playlists = nullptr;
        if (const auto fault = m_state->failure(MediaPlayerCall::GetAll)) return *fault;
        *playlists = new PlaylistArray(m_state);
        return S_OK;
    }

private:
    std::shared_ptr<State> m_state;
};

class MediaCollection final : public ComObject<IWMPMediaCollection> {
public:
    explicit MediaCollection(std::shared_ptr<State> state) : ComObject(IID_IWMPMediaCollection), m_state(std::move(state)) {}
    // The item pointer may be null when the caller has no use for the new item; the file is added
    // all the same.
    HRESULT add(BSTR url, IWMPMedia** item) override {
        if (item) *item = nullptr;
        // This look-up must come before the lock taken below, since failure() locks the same
        // mutex.
        if (const auto fault = m_state->failure(MediaPlayerCall::Add)) return *fault;
        const std::wstring path(viewOf(url));
        if (path.empty()) return E_INVALIDARG;
        // The media type lets a later getByAttribute search for "audio" find the new item.
        MediaPlayerItem added{{{L"SourceURL", path}, {L"MediaType", L"audio"}}};
        {
            // One lock covers the failure check and both appends, so the list of added paths and
            // the library change together. A failing file returns before either is touched.
            // Nothing looks for duplicates: adding a path twice gives two library items.
            std::lock_guard<std::mutex> lock(m_state->mutex);
            const auto failing = m_state->setup.failingFiles.find(path);
            if (failing != m_state->setup.failingFiles.end()) return failing->second;
            m_state->added.push_back(path);
            m_state->setup.library.items.push_back(added);
        }
        // The library already has its own copy, so the local item can be moved into the object
        // handed out.
        if (item) *item = new Media(m_state, std::move(added));
        return S_OK;
    }
    HRESULT getByAttribute(BSTR attribute, BSTR value, IWMPPlaylist** items) override {
        if (!items) return E_POINTER;
        *items = nullptr;
        if (const auto fault = m_state->failure(MediaPlayerCall::GetByAttribute)) return *fault;
        const std::wstring name(viewOf(attribute));
        // A view into the caller's string, used only during this call; the list built below keeps
        // no reference to it.
        const std::wstring_view wanted = viewOf(value);
        std::vector<MediaPlayerItem> found;
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            for (const MediaPlayerItem& item : m_state->setup.library.items) {
                const auto it = item.attributes.find(name);
                // An item without the attribute never matches, even when the wanted value is
                // empty. Values match with ASCII case ignored, so "Audio" finds "audio". Matches
                // are copied, because the list is used after the lock is released.
                if (it != item.attributes.end() && equalsIgnoringCase(it->second, wanted)) found.push_back(item);
            }
        }
        *items = new ItemList(m_state, std::move(found), std::nullopt);
        return S_OK;
    }

private:
    std::shared_ptr<State> m_state;
};

class Player final : public ComObject<IWMPCore> {
public:
    explicit Player(std::shared_ptr<State> state) : ComObject(IID_IWMPCore), m_state(std::move(state)) {}
    // The planned failure applies only to a request for IID_IWMPCore; IID_IUnknown still succeeds.
    // CoCreateInstance asks through this method, so the failure comes out as its result, and its
    // own Release then destroys the player.
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IWMPCore) {
            if (const auto fault = m_state->failure(MediaPlayerCall::QueryCore)) {
                // The base class has not run yet on this path, so the output is cleared here, and
                // only if there is one.
                if (object) *object = nullptr;
                return *fault;
            }
        }
        return ComObject::QueryInterface(iid, object);
    }
    // Changes no state: the object goes on working until its last Release.
    HRESULT close() override {
        if (const auto fault = m_state->failure(MediaPlayerCall::Close)) return *fault;
        return S_OK;
    }
    HRESULT get_playlistCollection(IWMPPlaylistCollection** playlists) override {
        if (!playlists) return E_POINTER;
        *playlists = nullptr;
        if (const auto fault = m_state->failure(MediaPlayerCall::GetPlaylistCollection)) return *fault;
        *playlists = new PlaylistCollection(m_state);
        return S_OK;
    }
    HRESULT get_mediaCollection(IWMPMediaCollection** collection) override {
        if (!collection) return E_POINTER;
        *collection = nullptr;
        if (const auto fault = m_state->failure(MediaPlayerCall::GetMediaCollection)) return *fault;
        *collection = new MediaCollection(m_state);
        return S_OK;
    }

private:
    std::shared_ptr<State> m_state;
};

}  // namespace

// Both component keys are written even when a player is absent, as 1 or 0, so a reader sees an
// explicit answer. The state is published last, once it is complete, so createMediaPlayer cannot
// pick up a half-filled one.
ScopedMediaPlayer::ScopedMediaPlayer(MediaPlayerSetup setup)
    : m_state(std::make_shared<State>()), m_components(std::make_unique<ScopedMachineKeys>()) {
    m_state->setup = std::move(setup);
    m_components->setDword(componentKey(L"{6BF52A52-394A-11d3-B153-00C04F79FAA6}"), L"IsInstalled",
                          m_state->setup.installed ? 1 : 0);
    m_components->setDword(componentKey(L"{22d6f312-b0f6-11d0-94ab-0080c74c7e95}"), L"IsInstalled",
                          m_state->setup.legacyInstalled ? 1 : 0);
    std::lock_guard<std::mutex> lock(g_currentMutex);
    // There is a single slot: a newer setup replaces the current one, and the destructor empties
    // the slot whichever setup it holds. Keep only one of these alive at a time.
    g_current = m_state;
}

ScopedMediaPlayer::~ScopedMediaPlayer() {
    std::lock_guard<std::mutex> lock(g_currentMutex);
    g_current.reset();
}

// Returns a copy made under the lock, so the caller can walk it while a player goes on adding;
// library() does the same.
std::vector<std::wstring> ScopedMediaPlayer::addedPaths() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->added;
}

MediaPlayerLibrary ScopedMediaPlayer::library() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->setup.library;
}

namespace {

std::optional<std::wstring> stringOf(const QJsonValue& value) {
    // Checked first because toString() turns a value of another type into an empty string, which
    // would hide a malformed file.
    if (!value.isString()) return std::nullopt;
    return value.toString().toStdWString();
}

}  // namespace

// All or nothing: one malformed entry discards the whole library. Nullopt also covers a file that
// cannot be opened and JSON whose top level is not an object.
std::optional<MediaPlayerLibrary> readMediaPlayerLibrary(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject()) return std::nullopt;
    MediaPlayerLibrary library;
    // If the key is missing or is not an array, toArray() gives an empty one, so a file without
    // "items" or "playlists" is still accepted.
    for (const QJsonValue& entry : document.object().value(QStringLiteral("items")).toArray()) {
        if (!entry.isObject()) return std::nullopt;
        MediaPlayerItem item;
        const QJsonObject attributes = entry.toObject();
        for (auto it = attributes.begin(); it != attributes.end(); ++it) {
            const auto value = stringOf(it.value());
            if (!value) return std::nullopt;
            item.attributes[it.key().toStdWString()] = *value;
        }
        library.items.push_back(std::move(item));
    }
    for (const QJsonValue& entry : document.object().value(QStringLiteral("playlists")).toArray()) {
        // An entry that is not an object becomes an empty one here and is refused below for lack
        // of a title.
        const QJsonObject object = entry.toObject();
        const auto title = stringOf(object.value(QStringLiteral("Title")));
        const auto type = stringOf(object.value(QStringLiteral("PlaylistType")));
        // The members must be present as an array, though it may be empty; toArray() alone would
        // let a missing list pass as an empty one.
        if (!title || !type || !object.value(QStringLiteral("members")).isArray()) return std::nullopt;
        MediaPlayerPlaylist playlist{*title, *type, {}};
        for (const QJsonValue& member : object.value(QStringLiteral("members")).toArray()) {
            const auto url = stringOf(member);
            if (!url) return std::nullopt;
            playlist.members.push_back(*url);
        }
        library.playlists.push_back(std::move(playlist));
    }
    return library;
}

// Null means that no setup is current, that the class is unknown, or that the setup marks it as
// not installed; CoCreateInstance reports each as REGDB_E_CLASSNOTREG. Otherwise the caller owns
// the player's first reference.
IUnknown* createMediaPlayer(REFCLSID classId) {
    std::shared_ptr<State> state;
    {
        std::lock_guard<std::mutex> lock(g_currentMutex);
        // Copying the pointer under the lock keeps the state alive even if the ScopedMediaPlayer
        // goes away before the player is built.
        state = g_current;
    }
    if (!state) return nullptr;
    // Each class id answers to its own flag, so a setup can offer the current player, the legacy
    // one, both or neither.
    const bool installed = (classId == CLSID_WindowsMediaPlayer && state->setup.installed) ||
                           (classId == CLSID_WindowsMediaPlayer64 && state->setup.legacyInstalled);
    return installed ? new Player(state) : nullptr;
}

}  // namespace Win32
