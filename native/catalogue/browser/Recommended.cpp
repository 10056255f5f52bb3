/*
 * Shows a customer's recommendation widgets, from the cache when it can and from the service
 * otherwise. requestData() either hands a cached document to processResponse() or sends a request
 * and remembers its id and cache key. The answer comes back through OnTamrelResponse(), which
 * checks the id, shows the widgets and stores the document under the remembered key. Failures go
 * through failed(), which only changes the state and leaves the sections alone. The client must
 * exist before the first refresh, and close() drops it, after which nothing more is requested.
 */
#include "catalogue/browser/Recommended.h"

#include "Util/src/LogStream.h"
#include "Json/JsonDocument.h"
#include "catalogue/browser/Catalog.h"
#include "catalogue/browser/RecommendationPageSection.h"
#include "catalogue/browser/TamrelErrorLog.h"
#include "catalogue/browser/UiThreadResponseClient.h"
#include "content/ImageCache.h"
#include "ipc/CustomerInfo.h"

namespace Vorlyn {
namespace Nuvex {

namespace {

const char kRecommendedId[] = "Nuvex_Recommended";
const uint32_t kRecommendedLifetime = 3600;

}  // namespace

Recommended::Recommended(Catalog* catalog) : LandingPage(kRecommendedId, kRecommendedId, catalog) {}

CefRefPtr<Recommended> Recommended::create(Catalog* catalog) {
    CefRefPtr<Recommended> page = new Recommended(catalog);
    // Set before onRefreshObject(), since requestData() sends nothing without a client. The
    // response client is given a pointer to the page, so `page` must already hold its reference
    // here.
    page->m_recsClient = new MusicRecsTamrel(new UiThreadResponseClient(page.get()));
    page->attach();
    page->onRefreshObject();
    return page;
}

void Recommended::close() {
    if (m_recsClient)
        m_recsClient->cancelPendingCalls();
    m_recsClient = nullptr;
    // With the pending id empty, isPending() refuses whatever still arrives after the close.
    m_pendingRequestId.clear();
    LandingPage::close();
}

// The customer id is part of the key, so one customer's widgets are not shown to the next one who
// signs in.
std::string Recommended::cacheKey() { return kRecommendedId + CustomerInfo::instance().getCustomerId(); }

void Recommended::onRefreshObject() {
    requestData();
    // Only the state: the page object holds the sections announced to it.
    sendObjectUpdate(2);
}

void Recommended::onDestroyObject() {
    close();
    m_catalog->releaseRecommended();
}

void Recommended::requestData() {
    const std::string key = cacheKey();
    if (m_catalog->cache.contains(key)) {
        rapidjson::Document document;
        JS::getDocument(m_catalog->cache.get(key), document);
        // A stored answer that shows nothing would keep the page loading while it lives: ask.
        if (processResponse(document))
            return;
    }
    // Nothing is sent without a customer: no answer is waited for then.
    if (!m_recsClient)
        return;
    m_pendingRequestId = m_recsClient->getBrowseRecommendations(24, std::string(), 0);
    // The answer is the asking customer's, whoever is signed in when it comes.
    m_pendingCacheKey = key;
}

bool Recommended::processResponse(const rapidjson::Value& document) {
    std::vector<BrowseRecEntry> parsed;
    // Parsing goes into a local vector, so a refused or empty answer leaves m_widgets, the
    // sections and the state as they were.
    if (!parseBrowseRecEntries(document, parsed) || parsed.empty())
        return false;
    m_widgets = std::move(parsed);
    for (const BrowseRecEntry& widget : m_widgets)
        addWidgetSection(widget);
    // The state goes out only on the change to LOADED; a later answer updates sections without
    // sending it again. After a failed call the state is QUERY_FAILED, so the next good answer
    // does send it.
    if (m_loadState != LOADED) {
        m_loadState = LOADED;
        sendObjectUpdate(2);
    }
    return true;
}

void Recommended::addWidgetSection(const BrowseRecEntry& widget) {
    // The id is built from the widget id alone, not from its place in the answer, which is how a
    // repeated widget finds its section again.
    const StringImpl sectionId(StringImpl(m_objectId) + widget.widgetId);
    int32_t index = sectionIndexOf(sectionId);
    if (index == -1) {
        // Sections are appended and not removed here, so their count is the next free position:
        // with 0, 1 and 2 taken, a new widget gets 3.
        index = static_cast<int32_t>(m_sections.size());
        addSection(index, makeRecommendationSection(sectionId, widget.recommendationType, widget.widgetId,
                                                    widget.nextResultsToken, m_catalog));
    }
    for (const RecEntry& item : widget.items) {
        if (!item.albumArtImageUrl.empty())
            Image::Cache::prefetchArtUrl(item.albumArtImageUrl);
    }
    updateSection(index, browseRecEntryJson(widget), widget.title, widget.subTitle, L"0");
}

// `what` only words the log line. An empty id is refused even while nothing is pending, when
// m_pendingRequestId is empty as well.
bool Recommended::isPending(const std::wstring& requestId, const char* what) {
    if (!requestId.empty() && requestId == m_pendingRequestId)
        return true;
    VORLYN_LOG(Logging::Warning, "Nuvex_Recommended")
            .setEventName(QStringLiteral("supersededResponse"))
            .addMetadata(QStringLiteral("id"), QString::fromStdWString(requestId))
        << what << " of a request no longer waited for, dropped";
    return false;
}

void Recommended::failed() {
    m_loadState = QUERY_FAILED;
    sendObjectUpdate(2);
}

void Recommended::OnTamrelResponse(const std::wstring& requestId, rapidjson::Document& document,
                                   HTTPStatus::Code httpStatus, int ttl) {
    if (!isPending(requestId, "answer"))
        return;
    if (httpStatus != HTTPStatus::OK) {
        failed();
        VORLYN_LOG(Logging::Error, "Nuvex_Recommended")
                .setEventName(QStringLiteral("OnTamrelResponseError"))
                .addMetadata(QStringLiteral("httpStatus"), static_cast<int>(httpStatus))
                .addMetadata(QStringLiteral("id"), QString::fromStdWString(requestId))
            << "response: " << JS::documentExcerpt(document);
        return;
    }
    m_pendingRequestId.clear();
    // The result is ignored on purpose: an answer without widgets leaves the state alone but is
    // still stored below. requestData() later finds that it shows nothing and asks again.
    processResponse(document);
    // A body that is not JSON would be served from the cache in place of asking again.
    if (document.HasParseError())
        return;
    // A lifetime of 600 from the service is used as it is; 0 or a negative one becomes 3600, and
    // the sign test also keeps a negative value from turning into a huge unsigned one.
    m_catalog->cache.put(m_pendingCacheKey, JS::documentToString(document),
                         ttl > 0 ? static_cast<uint32_t>(ttl) : kRecommendedLifetime);
}

void Recommended::OnTamrelError(const std::wstring& requestId, rapidjson::Document& document, cef_errorcode_t errorCode,
                                HTTPStatus::Code httpStatus) {
    if (!isPending(requestId, "failure"))
        return;
    failed();
    logTamrelError(VORLYN_LOG(Logging::Error, "Nuvex_Recommended"), errorCode, httpStatus, document);
}

}  // namespace Nuvex
}  // namespace Vorlyn
