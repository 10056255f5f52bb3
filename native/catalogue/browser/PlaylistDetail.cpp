/*
 * Shows the most popular playlists as the single section of a playlist's detail. A new detail
 * takes the list from the broker if one is there, else sends one request. A 200 answer is copied
 * to the broker first and shown from that copy; a failure is just logged, and a later detail asks
 * again. The browse client is held while its answer is awaited and let go on every way out.
 */
#include "catalogue/browser/PlaylistDetail.h"

#include "Util/src/LogStream.h"
#include "Json/JsonDocument.h"
#include "catalogue/browser/Catalog.h"
#include "catalogue/browser/TamrelErrorLog.h"
#include "catalogue/browser/UiThreadResponseClient.h"

namespace Vorlyn {
namespace Nuvex {

CefRefPtr<PlaylistDetail> PlaylistDetail::create(const StringImpl& vuno, Catalog* catalog) {
    CefRefPtr<PlaylistDetail> detail = new PlaylistDetail(vuno, catalog);
    detail->attach();
    detail->start();
    return detail;
}

void PlaylistDetail::start() {
    // A null document means that no list has been stored yet.
    if (!m_catalog->lastTopPlaylists.IsNull()) {
        addTopSectionFromJson(this, 0, POPULARITY_RANK, m_catalog->lastTopPlaylists);
        return;
    }
    CefRefPtr<BrowseTamrel> client = new BrowseTamrel(new UiThreadResponseClient(this));
    m_browseClient = client;
    // The detail and its client hold each other until the answer: nothing sent, nothing to wait for.
    if (client->getTopFromFirstOffset(24, PLAYLIST, POPULARITY_RANK).empty())
        m_browseClient = nullptr;
}

void PlaylistDetail::close() {
    // Calls are cancelled while the client is still held; dropping the reference then breaks the
    // cycle between detail and client. The test lets close run after the answer, or twice.
    if (m_browseClient)
        m_browseClient->cancelPendingCalls();
    m_browseClient = nullptr;
}

void PlaylistDetail::OnTamrelResponse(const std::wstring& requestId, rapidjson::Document& document,
                                      HTTPStatus::Code httpStatus, int) {
    // Released before the status is looked at, so the early return for a failed answer also ends
    // the cycle.
    m_browseClient = nullptr;
    if (httpStatus != HTTPStatus::OK) {
        VORLYN_LOG(Logging::Error, "Nuvex_PlaylistDetail")
                .setEventName(QStringLiteral("OnTamrelResponseError"))
                .addMetadata(QStringLiteral("requestId"), QString::fromStdWString(requestId))
                .addMetadata(QStringLiteral("httpStatus"), static_cast<int>(httpStatus))
            << "response: " << JS::documentExcerpt(document);
        return;
    }
    // A deep copy into the broker's own allocator: the values of the answer belong to its document
    // and would not outlive it. If the body is JSON null, the shared document stays null and the
    // next detail asks again.
    m_catalog->lastTopPlaylists.CopyFrom(document, m_catalog->lastTopPlaylists.GetAllocator());
    addTopSectionFromJson(this, 0, POPULARITY_RANK, m_catalog->lastTopPlaylists);
}

void PlaylistDetail::OnTamrelError(const std::wstring&, rapidjson::Document& document, cef_errorcode_t errorCode,
                                   HTTPStatus::Code httpStatus) {
    m_browseClient = nullptr;
    logTamrelError(VORLYN_LOG(Logging::Error, "Nuvex_PlaylistDetail"), errorCode, httpStatus, document);
}

}  // namespace Nuvex
}  // namespace Vorlyn
