/*
 * Requests the explorer data for an artist's contributor vuno and reports one of two outcomes to
 * the artist: the body of a 200 answer, or a failure. The network callbacks only copy what they
 * were given and pass it to runOnUiThread; handleComplete and handleError then do the work there.
 * m_request is held while the request is in flight and cleared when it ends or is cancelled.
 */
#include "catalogue/browser/ArtistExplorerClient.h"

#include <QUrl>

#include "Util/src/LogExcerpt.h"
#include "Util/src/LogStream.h"
#include "catalogue/browser/Artist.h"
#include "catalogue/browser/UiThreadResponseClient.h"
#include "ipc/Internationalization.h"
#include "net/NoRetryPolicy.h"
#include "net/URLRequestUtil.h"

namespace Vorlyn {
namespace Nuvex {

// Percent-encoding turns a slash inside the vuno into %2F, so "a/b" becomes the single segment
// "a%2Fb". Dots are left as they are, which is why create turns away "." and ".." before it builds
// a URL.
CefString ArtistExplorerClient::explorerUrl(const StringImpl& contributorVuno) {
    const QByteArray segment = QUrl::toPercentEncoding(QByteArray::fromStdString(contributorVuno.toUtf8()));
    return CefString(L"https://" + Internationalization::instance().state().currentDomain + L"/gp/tonvik/explorer-artist/" +
                     QString::fromLatin1(segment).toStdWString());
}

CefRefPtr<ArtistExplorerClient> ArtistExplorerClient::create(CefRefPtr<Artist> artist) {
    CefRefPtr<ArtistExplorerClient> client = new ArtistExplorerClient(artist);
    const StringImpl& contributorVuno = artist->getContributorVuno();
    if (contributorVuno == L"." || contributorVuno == L"..") {
        // A segment of dots, encoded or not, names the folder itself or its parent.
        VORLYN_LOG(Logging::Error, "Nuvex_ArtistExplorerClient")
            .setEventName(QStringLiteral("invalidContributorVuno"))
            .addMetadata(QStringLiteral("vuno"), QString::fromStdWString(artist->itemVuno()))
            .addMetadata(QStringLiteral("contributorVuno"), QString::fromStdWString(contributorVuno));
        // The artist hears of this failure before create returns, so the caller has to allow for a
        // client that has already ended; the returned one holds no request.
        artist->onArtistExplorerFailure();
        return client;
    }
    CefRefPtr<CefRequest> request = createCefRequest(explorerUrl(artist->getContributorVuno()), 0, CefString(L"GET"));
    // The size limit is 4 << 20, that is 4194304 bytes.
    client->m_request = createURLRequest(request, client.get(), new NoRetryPolicy, kMaxAnswerBytes);
    return client;
}

// The member is cleared before the request is cancelled, and the local reference keeps the request
// alive meanwhile. A second cancel, or one after the answer was handled, finds no request and does
// nothing.
void ArtistExplorerClient::cancel() {
    if (CefRefPtr<URLRequest> inFlight = m_request) {
        m_request = nullptr;
        inFlight->cancel();
    }
}

ArtistExplorerClient::~ArtistExplorerClient() { VORLYN_LOG(Logging::Trace, "Nuvex_ArtistExplorerClient"); }

void ArtistExplorerClient::OnRequestComplete(CefRefPtr<URLRequest> finished, const std::vector<char>& responseData) {
    CefRefPtr<CefResponse> response = finished ? finished->getResponse() : nullptr;
    // A missing request or response gives NONE, which is not OK and therefore ends as a failure.
    const HTTPStatus::Code status = response ? HTTPStatus::fromInt(response->GetStatus()) : HTTPStatus::NONE;
    CefRefPtr<ArtistExplorerClient> self = this;
    const std::string body(responseData.begin(), responseData.end());
    // The lambda owns a copy of the body, since responseData is only a reference, and holds the
    // client through self. That hold is needed because the artist drops its own reference to the
    // client while the answer is being handled.
    runOnUiThread([self, status, body] { self->handleComplete(status, body); });
}

void ArtistExplorerClient::OnRequestError(CefRefPtr<URLRequest>, cef_errorcode_t errorCode,
                                          HTTPStatus::Code httpStatus, const std::vector<char>& responseData) {
    CefRefPtr<ArtistExplorerClient> self = this;
    const std::string body(responseData.begin(), responseData.end());
    runOnUiThread([self, errorCode, httpStatus, body] { self->handleError(errorCode, httpStatus, body); });
}

void ArtistExplorerClient::handleComplete(HTTPStatus::Code status, const std::string& body) {
    m_request = nullptr;
    if (status == HTTPStatus::OK) {
        m_artist->onArtistExplorerResponse(StringImpl(body));
        return;
    }
    // An answer with another status has no engine error, so it is logged with error 0: a 404 shows
    // error 0 and httpStatus 404.
    handleError(static_cast<cef_errorcode_t>(0), status, body);
}

void ArtistExplorerClient::handleError(cef_errorcode_t errorCode, HTTPStatus::Code status, const std::string& body) {
    m_request = nullptr;
    VORLYN_LOG(Logging::Error, "Nuvex_ArtistExplorerClient")
            .setEventName(QStringLiteral("OnArtistExplorerError"))
            .addMetadata(QStringLiteral("vuno"), QString::fromStdWString(m_artist->itemVuno()))
            .addMetadata(QStringLiteral("contributorVuno"), QString::fromStdWString(m_artist->getContributorVuno()))
            .addMetadata(QStringLiteral("error"), static_cast<int>(errorCode))
            .addMetadata(QStringLiteral("httpStatus"), static_cast<int>(status))
        << "response: " << logExcerpt(body.data(), body.size());
    // The artist releases this client during the call; the reference captured by the queued lambda
    // keeps it alive until the handler returns.
    m_artist->onArtistExplorerFailure();
}

}  // namespace Nuvex
}  // namespace Vorlyn
