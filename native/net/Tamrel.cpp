/*
 * Sends signed POSTs and hands each answer, parsed as JSON, to one response client. A call runs
 * from postBody through createUrl and setPostData to makeRequest, which records it by request id
 * in a locked table. Its end enters at OnRequestComplete or OnRequestError, which look the id up,
 * parse the body, call the client and only then drop the entry. An id missing from the table is
 * logged and goes no further, so taking a call out of the table is what silences it.
 */
#include "net/Tamrel.h"

#include <boost/lexical_cast.hpp>

#include <regex>

#include "Util/src/LogExcerpt.h"
#include "Util/src/LogStream.h"
#include "ipc/Internationalization.h"
#include "net/ExponentialRetryPolicy.h"
#include "net/PageLoadedMetric.h"
#include "net/SignedURLRequest.h"
#include "net/URLRequestUtil.h"

namespace Vorlyn {

namespace {

const char kPlatformName[] = "Tamrel";
const int kDefaultTTL = 300;

// The service writes its cache lifetime as "max-age = <n>"; the blank before "=" is part of that
// form and is matched as it stands.
const std::regex& maxAgePattern() {
    // Compiled once, on first use. The group takes digits up to the first other character, so
    // "max-age = 60, public" yields "60", while "max-age=60" does not match at all.
    static const std::regex pattern("max-age = *([0-9]{1,})");
    return pattern;
}

}  // namespace

Tamrel::Tamrel(CefRefPtr<TamrelResponseClient> responseClient, size_t maxAnswerBytes)
    : m_responseClient(responseClient), m_maxAnswerBytes(maxAnswerBytes) {}

Tamrel::~Tamrel() {
    cancelPendingCalls();
    m_responseClient = nullptr;
}

void Tamrel::cancelPendingCalls() {
    std::map<std::wstring, PendingCall> pending;
    {
        // The table is emptied under the lock and the cancels run after it is released: a
        // completion that arrives because of a cancel takes the same lock in findPending, finds no
        // entry and stops before the client.
        MutexLock lock(m_mutex);
        pending.swap(m_pendingCalls);
    }
    for (auto& call : pending)
        call.second.request->cancel();
}

CefString Tamrel::createUrl(const CefString& pathPrefix, const CefString& operation) {
    return CefString(L"https://" + Internationalization::instance().state().currentDomain.str() +
                     pathPrefix.ToWString() + operation.ToWString());
}

void Tamrel::setPostData(CefRefPtr<CefRequest> request, const std::string& body) {
    if (!body.empty())
        setBytesPostData(request, body);
    // SetHeaderMap replaces the whole map, so the present headers are read first and written back
    // with the length added. The length counts bytes, and an empty body gives "0" although it adds
    // no post data.
    CefRequest::HeaderMap headers;
    request->GetHeaderMap(headers);
    headers.emplace("Content-Length", std::to_string(body.size()));
    request->SetHeaderMap(headers);
}

std::wstring Tamrel::makeRequest(CefRefPtr<CefRequest> request, const std::wstring& operation) {
    CefRefPtr<URLRequest> urlRequest = createSignedURLRequest(request, this, new ExponentialRetryPolicy, m_maxAnswerBytes);
    const std::wstring requestId = urlRequest->getRequestId();
    VORLYN_LOG(Logging::Info, "Tamrel").setEventName(QStringLiteral("makeRequest"))
        << " apiName: " << QString::fromStdWString(operation) << " Request id: " << QString::fromStdWString(requestId);
    // The id exists only once the request is created, so the entry comes second. An answer handled
    // on another thread before this point would be dropped as unknown, hence the rule about the
    // calling thread.
    MutexLock lock(m_mutex);
    m_pendingCalls[requestId] = PendingCall{urlRequest, operation};
    return requestId;
}

std::wstring Tamrel::postBody(const CefString& pathPrefix, const std::string& operation, const std::string& body) {
    CefRefPtr<CefRequest> request = createCefRequest(createUrl(pathPrefix, operation), 0, "POST");
    setPostData(request, body);
    return makeRequest(request, CefString(operation).ToWString());
}

bool Tamrel::findPending(const std::wstring& requestId, std::wstring& operation) {
    MutexLock lock(m_mutex);
    const auto found = m_pendingCalls.find(requestId);
    if (found == m_pendingCalls.end())
        return false;
    operation = found->second.operation;
    return true;
}

void Tamrel::removePending(const std::wstring& requestId) {
    // Declared before the lock and so destroyed after its release: the copy keeps the erased
    // request alive until then, and if it is the last reference, the request is destroyed outside
    // the mutex.
    PendingCall call;
    MutexLock lock(m_mutex);
    const auto found = m_pendingCalls.find(requestId);
    if (found != m_pendingCalls.end()) {
        call = found->second;
        m_pendingCalls.erase(found);
    }
}

void Tamrel::OnRequestComplete(CefRefPtr<URLRequest> request, const std::vector<char>& responseData) {
    const std::wstring& requestId = request->getRequestId();
    std::wstring operation;
    if (!findPending(requestId, operation)) {
        VORLYN_LOG(Logging::Error, "Tamrel").setEventName(QStringLiteral("OnRequestComplete"))
            << " Unknown Request Id : " << QString::fromStdWString(requestId);
        return;
    }
    const int64_t duration = request->getStats().duration();
    VORLYN_LOG(Logging::Info, "Tamrel").setEventName(QStringLiteral("OnRequestComplete"))
        << " Request completed successfully: " << QString::fromStdWString(requestId) << " took " << duration << " ms ";
    rapidjson::Document document;
    makeJsonDocument(responseData, document);
    CefRefPtr<CefResponse> response = request->getResponse();
    // Without a response the status is NONE and getTTL falls back to 300 seconds.
    const HTTPStatus::Code httpStatus = response ? HTTPStatus::fromInt(response->GetStatus()) : HTTPStatus::NONE;
    CefRefPtr<TamrelResponseClient> client = m_responseClient;
    // The entry is still in the table while the client runs; should the table be emptied
    // meanwhile, removePending below finds nothing and does nothing.
    if (client)
        client->OnTamrelResponse(requestId, document, httpStatus, getTTL(response));
    // Sent even when the body did not parse; makeJsonDocument has then already sent a metric of
    // its own.
    reportMetric(PageLoadedMetric(operation, makeFailureName(request->getCefURLRequest()),
                                  static_cast<uint32_t>(duration), Foundation::WString()));
    removePending(requestId);
}

void Tamrel::OnRequestError(CefRefPtr<URLRequest> request, cef_errorcode_t errorCode, HTTPStatus::Code httpStatus,
                            const std::vector<char>& responseData) {
    const std::wstring& requestId = request->getRequestId();
    std::wstring operation;
    if (!findPending(requestId, operation)) {
        VORLYN_LOG(Logging::Error, "Tamrel").setEventName(QStringLiteral("OnRequestError"))
            << " Invalid Request : " << QString::fromStdWString(requestId);
        return;
    }
    VORLYN_LOG(Logging::Error, "Tamrel").setEventName(QStringLiteral("OnRequestError"))
        << " Error Code : " << static_cast<int>(errorCode) << " HTTPStatus: " << static_cast<int>(httpStatus);
    // Error bodies go through the same parser, so a non-empty one that is not JSON, such as an
    // HTML page, also logs and sends the parse metric before the client is told.
    rapidjson::Document document;
    makeJsonDocument(responseData, document);
    CefRefPtr<TamrelResponseClient> client = m_responseClient;
    if (client)
        client->OnTamrelError(requestId, document, errorCode, httpStatus);
    removePending(requestId);
}

void Tamrel::makeJsonDocument(const std::vector<char>& body, rapidjson::Document& document) {
    if (body.empty())
        return;
    // Iterative: a reply nested deep enough would otherwise exhaust the stack of the parse.
    // Validated: ill-formed UTF-8 would be made into replacement characters further on, and two
    // member names that differ only in such bytes would become one, the second record completing
    // the first.
    document.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag>(body.data(), body.size());
    if (!document.HasParseError())
        return;
    const int code = static_cast<int>(document.GetParseError());
    VORLYN_LOG(Logging::Error, "Tamrel").setEventName(QStringLiteral("OnRequestComplete"))
        << "Unable to parse JSON" << code << logExcerpt(body.data(), body.size());
    reportMetric(PageLoadedMetric(kPlatformName, L"rapidJsonError_" + std::to_wstring(code), 0, Foundation::WString()));
}

void Tamrel::reportMetric(const Metric& metric) { metric.report(); }

int Tamrel::getTTL(CefRefPtr<CefResponse> response) {
    if (!response)
        return kDefaultTTL;
    CefResponse::HeaderMap headers;
    response->GetHeaderMap(headers);
    const auto header = headers.find("Cache-Control");
    if (header == headers.end())
        return kDefaultTTL;
    // The match holds iterators into this string, so it has to be a named value that outlives
    // every read of the match.
    const std::string value = header->second.ToString();
    std::smatch match;
    if (!std::regex_search(value, match, maxAgePattern())) {
        VORLYN_LOG(Logging::Error, "Tamrel")
            .setEventName(QStringLiteral("cannotGetTTL"))
            .addMetadata(QStringLiteral("ttlHeader"), logExcerpt(QByteArray::fromStdString(value)));
        return kDefaultTTL;
    }
    // The group holds digits only, so the cast fails just when the number does not fit an int:
    // "max-age = 3000000000" is above 2147483647, throws, and gives 300.
    try {
        return boost::lexical_cast<int>(match[1].str());
    } catch (const boost::bad_lexical_cast& error) {
        VORLYN_LOG(Logging::Error, "Tamrel")
            .setEventName(QStringLiteral("cannotGetTTL"))
            .addMetadata(QStringLiteral("exception"), QString::fromUtf8(error.what()))
            .addMetadata(QStringLiteral("ttlHeader"), logExcerpt(QByteArray::fromStdString(value)));
        return kDefaultTTL;
    }
}

}  // namespace Vorlyn
