/*
 * Keeps the genre trees current by a loop of request, load and timer. A request is met from the
 * response cache or by one browse call; both kinds of answer pass through loadHierarchy, which
 * swaps the trees, stores the JSON, fires the change signal and sets the timer for the next
 * request. A failed call leaves the trees alone and sets the same timer with its own delay.
 * m_alive guards work posted to the UI thread: once close() drops it, posted tasks do nothing and
 * no new timer is set.
 */
#include "catalogue/browser/GenreHierarchy.h"

#include "Util/src/LogStream.h"
#include "Json/JsonDocument.h"
#include "catalogue/browser/Catalog.h"
#include "catalogue/browser/UiThreadResponseClient.h"
#include "ipc/AppFeatures.h"
#include "ipc/CustomerInfo.h"
#include "net/CefUpdateTask.h"
#include "platform/cef/cef_task.h"

namespace Vorlyn {
namespace Nuvex {

namespace {

// The units differ: this one is in seconds and is multiplied by 1000 in loadHierarchy, while the
// retry delay goes to scheduleRefresh as milliseconds.
const int64_t kHierarchyLifetime = 86400;
const int64_t kErrorRetryMs = 300000;

}  // namespace

GenreHierarchy::GenreHierarchy(Catalog* catalog)
    : m_catalog(catalog),
      m_marketplaceId(CustomerInfo::instance().getMarketplaceId()),
      m_alive(std::make_shared<char>()) {
    m_browseClient = new BrowseTamrel(new UiThreadResponseClient(this));
    std::weak_ptr<char> weak = m_alive;
    // The change is handled in a task on the UI thread, and the weak handle is checked when that
    // task runs, since close() may have come in between.
    m_customerConnection = CustomerInfo::instance().connect([this, weak] {
        runOnUiThread([this, weak] {
            if (!weak.expired())
                onCustomerInfoChanged();
        });
    });
    requestHierarchy();
}

GenreHierarchy::~GenreHierarchy() = default;

void GenreHierarchy::close() {
    m_customerConnection.disconnect();
    m_alive.reset();
    if (m_browseClient)
        m_browseClient->cancelPendingCalls();
    m_browseClient = nullptr;
}

std::string GenreHierarchy::cacheKey() {
    return "Nuvex_GenreHierarchy_" + CustomerInfo::instance().getMarketplaceId();
}

const GenreData& GenreHierarchy::getGenreData() {
    // A cached answer fills the trees within this call; a browse call leaves them empty for now,
    // and observers learn of the load by the signal.
    if (m_genreData.genreHierarchy.empty() && m_genreData.playlistHierarchy.empty())
        requestHierarchy();
    return m_genreData;
}

void GenreHierarchy::requestHierarchy() {
    if (!m_browseClient || !AppFeatures::isFeatureEnabled(AppFeatures::SHOW_NUVEX_UX_ID))
        return;
    const std::string key = cacheKey();
    if (m_catalog->cache.contains(key)) {
        rapidjson::Document document;
        JS::getDocument(m_catalog->cache.get(key), document);
        loadHierarchy(document, m_catalog->cache.expiryOf(key) - m_catalog->cache.now());
        return;
    }
    if (!m_pendingRequestId.empty())
        return;
    m_pendingRequestId = m_browseClient->genreHierarchy(GENRES_AND_PLAYLISTS);
    m_marketplaceId = CustomerInfo::instance().getMarketplaceId();
}

void GenreHierarchy::loadHierarchy(const rapidjson::Value& document, int64_t lifetime) {
    GenreData loaded;
    if (parseGenreData(document, loaded) && loaded.isComplete()) {
        // Added to the trees only, not to the cached text, so an answer parsed again from the
        // cache gets the node once and not twice.
        loaded.genreHierarchy.insert(loaded.genreHierarchy.begin(), allGenresEntry());
        m_genreData = std::move(loaded);
        m_responseJson = JS::documentToString(document);
        // For a cached answer this leaves the expiry where it was: with 82800 of 86400 seconds
        // left, it is stored for 82800 again.
        m_catalog->cache.put(cacheKey(), m_responseJson, static_cast<uint32_t>(lifetime));
        notifyObservers();
    } else {
        VORLYN_LOG(Logging::Error, "Nuvex_GenreHierarchy").setEventName(QStringLiteral("genreHierarchyRejected"));
    }
    // In 64 bits: a lifetime of years must not wrap into a short delay.
    scheduleRefresh(lifetime * 1000);
}

void GenreHierarchy::scheduleRefresh(int64_t delayMs) {
    // One timer at a time: while one is set, a further delay is dropped, even a shorter one.
    if (m_refreshScheduled || !m_alive)
        return;
    m_refreshScheduled = true;
    std::weak_ptr<char> weak = m_alive;
    CefPostDelayedTask(TID_UI, new CefUpdateTask([this, weak] {
        if (weak.expired())
            return;
        // Cleared before the request, since a cached answer loads inside it and must be able to
        // set the next timer.
        m_refreshScheduled = false;
        requestHierarchy();
    }), delayMs);
}

void GenreHierarchy::OnTamrelResponse(const std::wstring&, rapidjson::Document& document, HTTPStatus::Code, int ttl) {
    m_pendingRequestId.clear();
    loadHierarchy(document, ttl > 0 ? ttl : kHierarchyLifetime);
}

void GenreHierarchy::OnTamrelError(const std::wstring&, rapidjson::Document& document, cef_errorcode_t errorCode,
                                   HTTPStatus::Code httpStatus) {
    m_pendingRequestId.clear();
    VORLYN_LOG(Logging::Error, "Nuvex_GenreHierarchy")
            .setEventName(QStringLiteral("OnTamrelError"))
            .addMetadata(QStringLiteral("httpStatus"), static_cast<int>(httpStatus))
            .addMetadata(QStringLiteral("errorCode"), static_cast<int>(errorCode))
        << JS::documentToString(document);
    scheduleRefresh(kErrorRetryMs);
}

void GenreHierarchy::onCustomerInfoChanged() {
    VORLYN_LOG(Logging::Trace, "Nuvex_GenreHierarchy");
    if (CustomerInfo::instance().getMarketplaceId() != m_marketplaceId)
        requestHierarchy();
}

}  // namespace Nuvex
}  // namespace Vorlyn
