#pragma once
// Windows Media Player's automation objects, as far as the client reads the player's library
// (its audio items and playlists) and adds files to it. Linux has no such player: while a
// ScopedMediaPlayer lives, a small fake stands in. It registers the player classes it was told are
// installed (CoCreateInstance creates them), answers their "IsInstalled" values under
// HKEY_LOCAL_MACHINE\Software\Microsoft\Active Setup\Installed Components\{class id}, serves the
// library it was given (by a test, or from a description file: readMediaPlayerLibrary), adds to
// it every file its media collection accepts, and fails the calls, items, attributes or files it
// was told to fail. Without it, CoCreateInstance answers REGDB_E_CLASSNOTREG for both classes and
// the "IsInstalled" values are absent.
// Thread: any; objects may be used from the thread that created them.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "win32/com/Automation.h"
#include "win32/com/Com.h"

// The player control of version 7 and later, and the 6.4 control; each is also the id of its
// Active Setup component.
extern const CLSID CLSID_WindowsMediaPlayer;
extern const CLSID CLSID_WindowsMediaPlayer64;
extern const IID IID_IWMPCore;
extern const IID IID_IWMPMediaCollection;
extern const IID IID_IWMPMedia;
extern const IID IID_IWMPPlaylist;
extern const IID IID_IWMPPlaylistArray;
extern const IID IID_IWMPPlaylistCollection;

// Strings handed out are new BSTRs the caller frees; BSTR arguments may be plain wide strings.
// Indexes out of range give E_INVALIDARG, null out-pointers E_POINTER.
struct IWMPMedia : IUnknown {
    // The item's path ("SourceURL").
    virtual HRESULT get_sourceURL(BSTR* url) = 0;
    // The attribute's value as text; empty for an attribute the item lacks.
    virtual HRESULT getItemInfo(BSTR name, BSTR* value) = 0;
};

// A list of items: the answer of getByAttribute, or one of the library's playlists.
struct IWMPPlaylist : IUnknown {
    virtual HRESULT get_count(LONG* count) = 0;
    virtual HRESULT get_Item(LONG index, IWMPMedia** item) = 0;
    // "Title" and "PlaylistType" of a playlist; empty for another attribute or a list that is no playlist.
    virtual HRESULT getItemInfo(BSTR name, BSTR* value) = 0;
};

struct IWMPPlaylistArray : IUnknown {
    virtual HRESULT get_count(LONG* count) = 0;
    virtual HRESULT Item(LONG index, IWMPPlaylist** playlist) = 0;
};

struct IWMPPlaylistCollection : IUnknown {
    virtual HRESULT getAll(IWMPPlaylistArray** playlists) = 0;
};

struct IWMPMediaCollection : IUnknown {
    // Adds the file at `url` to the library (an "audio" item of that "SourceURL"); `item` (may be
    // null) receives the library's item. E_INVALIDARG for an empty path.
    virtual HRESULT add(BSTR url, IWMPMedia** item) = 0;
    // The library's items whose attribute has the value (ignoring case), in library order.
    virtual HRESULT getByAttribute(BSTR attribute, BSTR value, IWMPPlaylist** items) = 0;
};

struct IWMPCore : IUnknown {
    virtual HRESULT close() = 0;
    virtual HRESULT get_mediaCollection(IWMPMediaCollection** collection) = 0;
    virtual HRESULT get_playlistCollection(IWMPPlaylistCollection** playlists) = 0;
};

namespace Win32 {

// The calls that can be told to fail. QueryCore is the player's QueryInterface for IWMPCore;
// ListCount and ListItem are IWMPPlaylist's get_count and get_Item, ArrayCount and ArrayItem
// IWMPPlaylistArray's get_count and Item.
enum class MediaPlayerCall {
    QueryCore,
    Close,
    GetMediaCollection,
    GetPlaylistCollection,
    Add,
    GetByAttribute,
    GetAll,
    ListCount,
    ListItem,
    ArrayCount,
    ArrayItem,
};

struct MediaPlayerItem {
    std::map<std::wstring, std::wstring> attributes;  // "SourceURL", "MediaType", "Title", ...
};

struct MediaPlayerPlaylist {
    std::wstring title;
    std::wstring type;  // "PlaylistType": "Static", "Auto", ...
    std::vector<std::wstring> members;  // the members' "SourceURL"s, in order
};

struct MediaPlayerLibrary {
    std::vector<MediaPlayerItem> items;
    std::vector<MediaPlayerPlaylist> playlists;
};

struct MediaPlayerSetup {
    bool installed = true;         // the player of version 7 and later
    bool legacyInstalled = false;  // the 6.4 control
    MediaPlayerLibrary library;
    // The result each listed call answers.
    std::map<MediaPlayerCall, HRESULT> failingCalls;
    // The result `add` answers for each listed path.
    std::map<std::wstring, HRESULT> failingFiles;
    // The result get_Item answers for an item of this "SourceURL", in any list.
    std::map<std::wstring, HRESULT> failingItems;
    // The result getItemInfo answers for (an item's "SourceURL" or a playlist's title, attribute).
    std::map<std::pair<std::wstring, std::wstring>, HRESULT> failingAttributes;
};

// A library description file: JSON, {"items": [{attribute: value, ...}, ...], "playlists":
// [{"Title": ..., "PlaylistType": ..., "members": [SourceURL, ...]}, ...]}, every value a string.
// Nullopt for a file that cannot be read or does not have that form.
std::optional<MediaPlayerLibrary> readMediaPlayerLibrary(const std::string& path);

struct MediaPlayerState;

class ScopedMediaPlayer {
public:
    explicit ScopedMediaPlayer(MediaPlayerSetup setup);
    ~ScopedMediaPlayer();
    ScopedMediaPlayer(const ScopedMediaPlayer&) = delete;
    ScopedMediaPlayer& operator=(const ScopedMediaPlayer&) = delete;

    // Every path the media collection accepted, in order.
    std::vector<std::wstring> addedPaths() const;
    // The library as it is now, with the added files.
    MediaPlayerLibrary library() const;

private:
    std::shared_ptr<MediaPlayerState> m_state;
    std::unique_ptr<class ScopedMachineKeys> m_components;
};

// A new player object (one reference) of `classId` when the fake has that class installed;
// null otherwise. CoCreateInstance calls it.
IUnknown* createMediaPlayer(REFCLSID classId);

}  // namespace Win32
