/*
 * Holds one process-wide store handle in a function-local static, so the first operation of
 * whatever kind opens the database. Each operation copies the shared handle under the mutex and
 * then works on its copy without the lock. A null handle, left by a failed opening or by shutdown,
 * makes the operations answer false.
 */
#include "content/LyricsCache.h"

#include "Util/src/LogStream.h"
#include "Util/src/Storage.h"
#include "Util/src/StringImpl.h"
#include "storage/ValueStorage.h"

namespace Vorlyn {

LyricsCache::LyricsCache() {
    const QString location = Storage::GetLyricsCacheLocation();
    // An exception leaving the constructor would make the next instance() call construct the
    // static again. Caught here, the failure is final and m_storage stays null.
    try {
        m_storage.reset(new ValueStorage(std::filesystem::path(location.toStdString())));
        m_cacheLocation = location.toStdWString();
    } catch (const std::exception& e) {
        VORLYN_LOG(Logging::Error, "LyricsCache")
            .setEventName(QStringLiteral("cantCreateLyricsCache"))
            .addMetadata(QStringLiteral("exception"), QString::fromLocal8Bit(e.what()))
            .addMetadata(QStringLiteral("cacheLocation"), location);
    }
}

LyricsCache& LyricsCache::instance() {
    static LyricsCache cache;
    return cache;
}

std::string LyricsCache::makeKey(const std::wstring& vuno, const std::wstring& marketplaceId) {
    // Vuno "A1" in marketplace "M2" gives "A1-M2". Writing, reading and deleting all build the key
    // here, so a changed format would orphan the entries already on disk.
    return Foundation::utf8FromWide(vuno) + "-" + Foundation::utf8FromWide(marketplaceId);
}

boost::shared_ptr<ValueStorage> LyricsCache::storage() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_storage;
}

bool LyricsCache::add(const std::wstring& vuno, const std::wstring& marketplaceId, const std::wstring& text) {
    const boost::shared_ptr<ValueStorage> store = instance().storage();
    return store && store->putObject(makeKey(vuno, marketplaceId), Foundation::utf8FromWide(text));
}

bool LyricsCache::get(const std::wstring& vuno, const std::wstring& marketplaceId, std::wstring& text) {
    const boost::shared_ptr<ValueStorage> store = instance().storage();
    if (!store)
        return false;
    std::string stored;
    const bool read = store->getObject(makeKey(vuno, marketplaceId), stored);
    text = Foundation::wideFromUtf8(stored);
    // An entry stored as empty text counts as a miss.
    return read && !stored.empty();
}

bool LyricsCache::remove(const std::wstring& vuno, const std::wstring& marketplaceId) {
    const boost::shared_ptr<ValueStorage> store = instance().storage();
    return store && store->remove(makeKey(vuno, marketplaceId));
}

void LyricsCache::shutdown() {
    LyricsCache& cache = instance();
    {
        std::lock_guard<std::mutex> lock(cache.m_mutex);
        // Drops only the cache's own reference: an operation that copied the handle earlier keeps
        // the store alive until it has finished.
        cache.m_storage.reset();
    }
    VORLYN_LOG(Logging::Info, "LyricsCache").setEventName(QStringLiteral("lyricsCacheShutdown"));
}

}  // namespace Vorlyn
