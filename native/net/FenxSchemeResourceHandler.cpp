/*
 * Answers one custom-scheme request, either by storing a base URL for the process or by fetching a
 * manifest and serving it from memory. ProcessRequest picks the path; a manifest request ends in
 * OnRequestComplete or OnRequestError, which set the status, headers and body and then continue
 * the engine's callback. The engine asks for the headers and reads the body after that, so these
 * fields must be complete before Continue is called. The base URL is shared by all handlers, while
 * the path, status, body and retry count belong to one.
 */
#include "net/FenxSchemeResourceHandler.h"

#include <QUrl>

#include <boost/format.hpp>

#include <algorithm>
#include <cstring>

#include "Util/src/LogExcerpt.h"
#include "Util/src/LogStream.h"
#include "Util/src/NetErrorNames.h"
#include "ipc/CustomerInfo.h"
#include "ipc/Internationalization.h"
#include "net/DeviceType.h"
#include "net/JsonText.h"
#include "net/ManifestPayloadReader.h"
#include "net/NoRetryPolicy.h"
#include "net/RequestSigning.h"
#include "net/ServiceUrls.h"
#include "net/URLRequestUtil.h"
#include "platform/text/Ascii.h"

namespace Vorlyn {

namespace {

const char kGetHLSManifest[] = "getHLSManifest";
const char kSetEndpoint[] = "setEndpoint";
const char kServiceTargetPrefix[] = "com.tarsek.solvane.SolvaneServiceExternal.";
const char kExpireHeader[] = "X-Vorlyn-Expire";
const char kManifestMimeType[] = "application/vnd.apple.mpegurl";
const uint32_t kMaxRetries = 3;

// The numbers follow the order in which values are fed: %4% is the bit rate and %5% the content
// identifier, the reverse of their order as parameters of createManifestPostData. Each value lands
// between quotes, so it has to be escaped as JSON string content first.
const char kManifestRequestTemplate[] =
    "{ \"customerId\" : \"%1%\", \"deviceToken\" : { \"deviceTypeId\" : \"%2%\", \"deviceId\" : \"%3%\" }, "
    "\"clientMetadata\" : { \"clientId\" : \"Vorlyn\" }, \"bitRateList\" : [ \"%4%\" ], \"contentId\" : { "
    "\"identifier\" : \"%5%\", \"identifierType\" : \"VUNO\", \"uniqueId\" : \"1\" }, \"hlsVersion\" : \"V3\", "
    "\"https\" : true }";

// The service's base URL as "setEndpoint" last stored it; empty until then. IO thread only.
std::string& storedEndpoint() {
    // One string for the whole process, so a value stored through one handler serves the handlers
    // that come after it.
    static std::string endpoint;
    return endpoint;
}

}  // namespace

FenxSchemeResourceHandler::FenxSchemeResourceHandler() = default;

FenxSchemeResourceHandler::~FenxSchemeResourceHandler() = default;

bool FenxSchemeResourceHandler::ProcessRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) {
    const std::string url = request->GetURL().ToString();
    VORLYN_LOG(Logging::Info, "FenxSchemeHandler").setEventName(QStringLiteral("gotSchemeRequest")) << url;
    if (!m_requestPath.parse(url)) {
        answerBadRequest(callback);
        return true;
    }
    if (m_requestPath.command() == kGetHLSManifest) {
        // The request body and the reply's path need all three arguments.
        if (m_requestPath.argumentCount() < 3) {
            answerBadRequest(callback);
            return true;
        }
        m_callback = callback;
        requestManifest();
        return true;
    }
    if (m_requestPath.command() == kSetEndpoint) {
        m_status = setEndpoint() ? 200 : 400;
        // The answer needs no network, so the callback is continued before ProcessRequest returns,
        // with the status already set.
        callback->Continue();
        return true;
    }
    answerBadRequest(callback);
    return true;
}

void FenxSchemeResourceHandler::answerBadRequest(CefRefPtr<CefCallback> callback) {
    m_status = 400;
    callback->Continue();
}

bool FenxSchemeResourceHandler::setEndpoint() {
    if (m_requestPath.argumentCount() < 2)
        return false;
    std::string endpoint = m_requestPath.argument(0) + "://" + m_requestPath.argument(1) + "/";
    // The empty piece after an endpoint's trailing "/" adds nothing: the path never gets a "//".
    size_t end = m_requestPath.argumentCount();
    if (end > 2 && m_requestPath.argument(end - 1).empty())
        --end;
    for (size_t i = 2; i < end; ++i)
        endpoint += m_requestPath.argument(i) + "/";
    // The manifest request carries the device token and a signature: only to the service itself.
    const QString text = QString::fromStdString(endpoint);
    // QUrl gives the scheme in lower case, so "HTTPS" passes as well. The test comes before the
    // store, so a refused URL leaves the earlier endpoint in force and the request gets 400.
    if (QUrl(text).scheme() != QLatin1String("https") || !ServiceUrls::current()->admits(text)) {
        VORLYN_LOG(Logging::Error, "FenxSchemeHandler")
                .setEventName(QStringLiteral("endpointRefused"))
                .addMetadata(QStringLiteral("endpoint"), text)
            << "The stream-manifest service must be an https URL of the service; the endpoint stays "
            << QString::fromStdString(manifestServiceUrl());
        return false;
    }
    storedEndpoint() = endpoint;
    return true;
}

std::string FenxSchemeResourceHandler::manifestServiceUrl() {
    const std::string& endpoint = storedEndpoint();
    if (!endpoint.empty())
        return endpoint;
    return "https://" + CefString(Internationalization::instance().state().currentDomain.str()).ToString() + "/fenx/";
}

// Also the way a retry goes out: the request is built and signed anew each time, from the
// arguments still held in m_requestPath and the endpoint stored at that moment. NoRetryPolicy is
// passed because OnRequestError counts the retries itself.
void FenxSchemeResourceHandler::requestManifest() {
    m_manifestRequest = createURLRequest(
        createManifestRequest(m_requestPath.argument(0), m_requestPath.argument(1), m_requestPath.argument(2)), this,
        new NoRetryPolicy);
}

CefRefPtr<CefRequest> FenxSchemeResourceHandler::createManifestRequest(const std::string& customerId,
                                                                      const std::string& contentId,
                                                                      const std::string& bitRate) {
    CefRefPtr<CefRequest> request = createCefRequest(manifestServiceUrl() + kGetHLSManifest, 0, "POST");
    // The signature covers the body and the headers, so both are set first.
    createManifestPostData(request, customerId, contentId, bitRate);
    setManifestRequestHeaders(request);
    RequestSigning::SignRequest(request);
    return request;
}

void FenxSchemeResourceHandler::createManifestPostData(CefRefPtr<CefRequest> request, const std::string& customerId,
                                                       const std::string& contentId, const std::string& bitRate) {
    const std::string body = (boost::format(kManifestRequestTemplate) % jsonStringContent(customerId) %
                              jsonStringContent(kDeviceTypeId) %
                              jsonStringContent(CustomerInfo::instance().getDeviceId()) %
                              jsonStringContent(bitRate) % jsonStringContent(contentId))
                                 .str();
    setBytesPostData(request, body);
}

void FenxSchemeResourceHandler::setManifestRequestHeaders(CefRefPtr<CefRequest> request) {
    setJsonPostHeaders(std::string(kServiceTargetPrefix) + kGetHLSManifest, request);
}

void FenxSchemeResourceHandler::OnRequestComplete(CefRefPtr<URLRequest> request, const std::vector<char>& responseData) {
    const UrlRequestStats& stats = request->getStats();
    VORLYN_LOG(Logging::Info, "FenxSchemeHandler")
        .setEventName(QStringLiteral("fenxRequestSuccess"))
        .addMetadata(QStringLiteral("duration"), static_cast<qint64>(stats.duration()))
        .addMetadata(QStringLiteral("totalBytes"), static_cast<uint>(stats.totalBytes()))
        .addMetadata(QStringLiteral("latency"), static_cast<qint64>(stats.latency()))
        .addMetadata(QStringLiteral("bandwidth"), stats.bandwidth());
    // A reply with a good status can still fail to yield a manifest; the answer is then 400 and
    // the service's headers are not copied.
    if (parseManifestReply(responseData)) {
        m_status = 200;
        copyResponseHeaders(request->getResponse());
    } else {
        VORLYN_LOG(Logging::Warning, "FenxSchemeHandler").setEventName(QStringLiteral("responseParseFailed"));
        m_status = 400;
    }
    finishManifestRequest();
}

void FenxSchemeResourceHandler::OnRequestError(CefRefPtr<URLRequest> request, cef_errorcode_t errorCode,
                                               HTTPStatus::Code httpStatus, const std::vector<char>& responseData) {
    VORLYN_LOG(Logging::Warning, "FenxSchemeHandler")
            .setEventName(QStringLiteral("fenxRequestFailed"))
            .addMetadata(QStringLiteral("httpStatus"), static_cast<int>(httpStatus))
            .addMetadata(QStringLiteral("cefError"), static_cast<int>(errorCode))
        << " CefError: " << cefErrorCodeToString(errorCode) << " fenxResponse: "
        << logExcerpt(responseData.data(), responseData.size());
    // An engine error has no service status to pass on and is not retried; only a status of 500 or
    // more is. The return after a retry leaves the callback waiting for the next attempt's report.
    if (errorCode != ERR_NONE) {
        m_status = 502;
    } else if (shouldRetry(httpStatus)) {
        retryManifestRequest();
        return;
    } else {
        // The status as the service sent it: a status outside the named ones would read as 999.
        CefRefPtr<CefResponse> response = request->getResponse();
        m_status = response ? response->GetStatus() : static_cast<int32_t>(httpStatus);
        copyResponseHeaders(response);
    }
    finishManifestRequest();
}

bool FenxSchemeResourceHandler::shouldRetry(HTTPStatus::Code httpStatus) const {
    // Passes with a count of 0, 1 or 2, so the fourth such status in a row becomes the answer.
    return m_retryCount < kMaxRetries && static_cast<uint32_t>(httpStatus) >= 500u;
}

void FenxSchemeResourceHandler::retryManifestRequest() {
    ++m_retryCount;
    m_body.clear();
    requestManifest();
}

void FenxSchemeResourceHandler::finishManifestRequest() {
    // Cancel clears the callback, so a report that still comes in after it continues nothing.
    if (m_callback)
        m_callback->Continue();
    m_manifestRequest = nullptr;
}

bool FenxSchemeResourceHandler::parseManifestReply(const std::vector<char>& reply) {
    // Argument 2, the bit rate, is sure to exist: ProcessRequest starts a manifest request only
    // with three arguments or more.
    return ManifestPayloadReader::read(std::string(reply.begin(), reply.end()), m_requestPath.argument(2), &m_body);
}

void FenxSchemeResourceHandler::copyResponseHeaders(CefRefPtr<CefResponse> response) {
    m_headers.clear();
    if (response)
        response->GetHeaderMap(m_headers);
    // The service's length is that of its JSON reply, not of the manifest served in its place.
    for (auto entry = m_headers.begin(); entry != m_headers.end();)
        entry = Text::equalsIgnoringAsciiCase(entry->first.ToString(), "Content-Length") ? m_headers.erase(entry) : std::next(entry);
    m_headers.emplace(kExpireHeader, "true");
}

void FenxSchemeResourceHandler::GetResponseHeaders(CefRefPtr<CefResponse> response, int64& responseLength,
                                                   CefString&) {
    // Taken before ReadResponse starts to consume the body, so it is the full length. The
    // Content-Length entry below relies on copyResponseHeaders having removed the service's own,
    // which emplace would not replace.
    responseLength = static_cast<int64>(m_body.size());
    if (!m_body.empty()) {
        response->SetMimeType(m_status == 200 ? kManifestMimeType : "text/plain");
        m_headers.emplace("Content-Length", std::to_string(m_body.size()));
    }
    response->SetStatus(m_status);
    response->SetHeaderMap(m_headers);
    VORLYN_LOG(Logging::Trace, "FenxSchemeHandler") << "Headers set";
}

bool FenxSchemeResourceHandler::ReadResponse(void* dataOut, int bytesToRead, int& bytesRead, CefRefPtr<CefCallback>) {
    bytesRead = 0;
    if (m_body.empty() || bytesToRead <= 0)
        return false;
    // The body is consumed from its front: 100 bytes read through a 64-byte buffer give 64, then
    // 36, and the third call returns false to end the answer.
    const size_t count = std::min(static_cast<size_t>(bytesToRead), m_body.size());
    std::memcpy(dataOut, m_body.data(), count);
    m_body.erase(0, count);
    bytesRead = static_cast<int>(count);
    return true;
}

bool FenxSchemeResourceHandler::CanGetCookie(const CefCookie&) { return true; }

bool FenxSchemeResourceHandler::CanSetCookie(const CefCookie&) { return true; }

void FenxSchemeResourceHandler::Cancel() {
    if (m_manifestRequest) {
        m_manifestRequest->cancel();
        m_manifestRequest = nullptr;
    }
    m_callback = nullptr;
}

}  // namespace Vorlyn
