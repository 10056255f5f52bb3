#pragma once
// The lyrics the lyrics service has delivered, kept on disk in a database of their own in the
// "Dovren Cache" folder: one entry per track and marketplace, keyed by the UTF-8 vuno, "-" and the
// UTF-8 marketplace id, valued by a boost binary archive of the entry's UTF-8 text (the compact
// JSON of the service's answer element). Entries never expire; a track whose entry exists is not
// asked of the service again until a removal names it.
// The database is opened on first use. When it cannot be opened, "cantCreateLyricsCache" is logged
// once and every operation answers false for the rest of the process, as after shutdown.
// Thread: the browser's IO thread for add, get and remove; shutdown from the UI thread during
// the application's shutdown. The store handle is taken under a lock, the database serialises
// its own writers.

#include <boost/shared_ptr.hpp>

#include <mutex>
#include <string>

class ValueStorage;

namespace Vorlyn {

class LyricsCache {
public:
    // True when the database accepted the write (an existing entry is replaced).
    static bool add(const std::wstring& vuno, const std::wstring& marketplaceId, const std::wstring& text);
    // True only for a stored, readable, non-empty entry, which is put into `text`. Without a store
    // `text` is left as it was; otherwise it is set to what was read (empty when nothing was).
    static bool get(const std::wstring& vuno, const std::wstring& marketplaceId, std::wstring& text);
    // True when the database accepted the deletion, also for an entry that was not stored.
    static bool remove(const std::wstring& vuno, const std::wstring& marketplaceId);
    // Lets go of the database (opening it first when it was never used); from then on every
    // operation answers false. Logs the INFO event "lyricsCacheShutdown", which marks its place in
    // the application's shutdown.
    static void shutdown();

    static LyricsCache& instance();

    // The key of a track: vuno, "-", marketplace id, in UTF-8.
    static std::string makeKey(const std::wstring& vuno, const std::wstring& marketplaceId);

private:
    LyricsCache();
    LyricsCache(const LyricsCache&) = delete;
    LyricsCache& operator=(const LyricsCache&) = delete;

    boost::shared_ptr<ValueStorage> storage() const;

    mutable std::mutex m_mutex;
    boost::shared_ptr<ValueStorage> m_storage;
    std::wstring m_cacheLocation;
};

}  // namespace Vorlyn
