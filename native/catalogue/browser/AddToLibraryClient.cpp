/*
 * Asks the recommendations service once on behalf of a detail and hands the first widget of the
 * answer back to it. create sends the request and keeps its id, and a 200 answer is used only when
 * its id matches. finish drops the id, the service client and the detail, which also ends the
 * reference cycle with an AlbumDetail that holds this client. The parsed widgets stay readable in
 * m_widgets afterwards.
 */
#include "catalogue/browser/AddToLibraryClient.h"

#include "Util/src/LogStream.h"
#include "Json/JsonDocument.h"
#include "catalogue/browser/CatalogDetail.h"
#include "catalogue/browser/RecommendationPageSection.h"
#include "catalogue/browser/TamrelErrorLog.h"
#include "catalogue/browser/UiThreadResponseClient.h"

namespace Vorlyn {
namespace Nuvex {

CefRefPtr<AddToLibraryClient> AddToLibraryClient::create(CefRefPtr<CatalogDetail> detail) {
    CefRefPtr<AddToLibraryClient> client = new AddToLibraryClient(detail);
    CefRefPtr<MusicRecsTamrel> recs = new MusicRecsTamrel(new UiThreadResponseClient(client.get()));
    // Set before the call, because an error reported during the call runs finish, which nulls this
    // member; the comparison below then shows that the client has already ended.
    client->m_musicRecsClient = recs;
    const std::wstring id = recs->getAddToLibraryRecommendations(detail->detailVuno().toUtf8(), 24, 2, "", 0);
    if (client->m_musicRecsClient != recs)
        return client;  // it ended before the call returned
    if (id.empty())
        client->finish();  // nothing was sent (logged by the recommendations client)
    else
        client->m_pendingRequest = id;
    return client;
}

AddToLibraryClient::~AddToLibraryClient() { VORLYN_LOG(Logging::Trace, "Nuvex_AddToLibraryClient"); }

void AddToLibraryClient::close() {
    if (m_musicRecsClient)
        m_musicRecsClient->cancelPendingCalls();
    finish();
}

// Running this twice is harmless: close can call it after an answer or an error has already
// cleared the members.
void AddToLibraryClient::finish() {
    m_pendingRequest.clear();
    m_musicRecsClient = nullptr;
    m_detail = nullptr;
}

void AddToLibraryClient::OnTamrelResponse(const std::wstring& requestId, rapidjson::Document& document,
                                          HTTPStatus::Code httpStatus, int) {
    if (httpStatus != HTTPStatus::OK) {
        VORLYN_LOG(Logging::Error, "Nuvex_AddToLibraryClient")
                .setEventName(QStringLiteral("OnTamrelResponseError"))
                .addMetadata(QStringLiteral("requestId"), QString::fromStdWString(requestId))
                .addMetadata(QStringLiteral("httpStatus"), static_cast<int>(httpStatus))
            << "response: " << JS::documentExcerpt(document);
        finish();
        return;
    }
    if (requestId != m_pendingRequest)
        return;
    std::vector<BrowseRecEntry> parsed;
    // finish clears m_detail, so this local reference is what still reaches the detail when the
    // section is added.
    CefRefPtr<CatalogDetail> shown = m_detail;
    finish();
    if (parseBrowseRecEntries(document, parsed) && !parsed.empty()) {
        m_widgets = std::move(parsed);
        shown->addRecommendationSection(m_widgets.front());
    } else {
        VORLYN_LOG(Logging::Error, "Nuvex_AddToLibraryClient")
            .setEventName(QStringLiteral("noRecommendations"))
            .addMetadata(QStringLiteral("requestId"), QString::fromStdWString(requestId));
    }
}

void AddToLibraryClient::OnTamrelError(const std::wstring&, rapidjson::Document& document, cef_errorcode_t errorCode,
                                       HTTPStatus::Code httpStatus) {
    logTamrelError(VORLYN_LOG(Logging::Error, "Nuvex_AddToLibraryClient"), errorCode, httpStatus, document);
    finish();
}

}  // namespace Nuvex
}  // namespace Vorlyn
