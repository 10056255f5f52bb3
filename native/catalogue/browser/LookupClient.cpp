/*
 * Looks up one catalogue item and hands a good answer to the object that asked. One call runs at a
 * time, and the requester and browse client are held only while it lasts. An answer, an error, a
 * cancel and a call that was not sent all go through finish(), which clears the way for the next
 * request. Failures are logged and not passed to the requester.
 */
#include "catalogue/browser/LookupClient.h"

#include "Util/src/LogStream.h"
#include "Json/JsonDocument.h"
#include "catalogue/browser/CatalogItem.h"
#include "catalogue/browser/TamrelErrorLog.h"
#include "catalogue/browser/UiThreadResponseClient.h"

namespace Vorlyn {
namespace Nuvex {

LookupClient::LookupClient(const StringImpl& vuno) : m_vuno(vuno) {}

LookupClient::~LookupClient() { VORLYN_LOG(Logging::Trace, "Nuvex_LookupClient"); }

void LookupClient::requestData(CefRefPtr<CatalogItem> requester) {
    if (!m_pendingRequest.empty()) {
        VORLYN_LOG(Logging::Warning, "Nuvex_LookupClient")
            .setEventName(QStringLiteral("skippingRequestData"))
            .addMetadata(QStringLiteral("vuno"), QString::fromStdWString(m_vuno))
            .addMetadata(QStringLiteral("pendingRequest"), QString::fromStdWString(m_pendingRequest));
        return;
    }
    m_item = requester;
    CefRefPtr<BrowseTamrel> client = new BrowseTamrel(new UiThreadResponseClient(this));
    m_browseClient = client;
    const std::wstring id = client->lookupWithDefaultFeatures(m_vuno.toUtf8());
    // The call can end, and another can even begin, before its id is returned. Storing the id of
    // an ended call would make requestData skip later requests until a cancel. Comparing with this
    // call's own client covers both cases, where a null check would miss the second.
    if (m_browseClient != client)
        return;  // it ended before the call returned
    if (id.empty()) {
        finish();  // nothing was sent (logged by the browse client)
        return;
    }
    m_pendingRequest = id;
}

void LookupClient::cancel() {
    if (m_browseClient)
        m_browseClient->cancelPendingCalls();
    finish();
}

void LookupClient::finish() {
    m_pendingRequest.clear();
    m_item = nullptr;
    m_browseClient = nullptr;
}

void LookupClient::OnTamrelResponse(const std::wstring&, rapidjson::Document& document, HTTPStatus::Code httpStatus,
                                    int) {
    // finish() drops the requester, so a reference is kept here for the hand-over.
    CefRefPtr<CatalogItem> answered = m_item;
    if (httpStatus != HTTPStatus::OK) {
        VORLYN_LOG(Logging::Error, "Nuvex_LookupClient")
                .setEventName(QStringLiteral("OnTamrelResponseError"))
                .addMetadata(QStringLiteral("vuno"), QString::fromStdWString(m_vuno))
                .addMetadata(QStringLiteral("httpStatus"), static_cast<int>(httpStatus))
            << "response: " << JS::documentExcerpt(document);
        finish();
        return;
    }
    // The call is ended before the hand-over, so the item can request again from within
    // lookupResponse without being skipped.
    finish();
    if (answered)
        answered->lookupResponse(document);
}

void LookupClient::OnTamrelError(const std::wstring&, rapidjson::Document& document, cef_errorcode_t errorCode,
                                 HTTPStatus::Code httpStatus) {
    logTamrelError(VORLYN_LOG(Logging::Error, "Nuvex_LookupClient")
                       .addMetadata(QStringLiteral("vuno"), QString::fromStdWString(m_vuno)),
                   errorCode, httpStatus, document);
    finish();
}

}  // namespace Nuvex
}  // namespace Vorlyn
