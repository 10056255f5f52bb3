/*
 * Signs requests to the service and strips signing headers from them. SignRequest removes old
 * headers, checks the URL, fetches token and key, and passes them to DoSigning, which sets the
 * body if the request is a token exchange, builds the corpus, signs it and adds the three headers.
 * RemoveSigningHeaders also works on its own. The order matters: whatever the corpus covers must
 * be final before it is built, and a refusal comes after the old headers are gone.
 */
#include "net/RequestSigning.h"

#include <QDateTime>
#include <QUrl>


#include <memory>

#include "Util/src/LogStream.h"
#include "Util/src/SecureByteArray.h"
#include "Util/src/Version.h"
#include "ipc/TextConversion.h"
#include "net/DeviceCredentials.h"
#include "net/JsonText.h"
#include "net/ServiceUrls.h"
#include "net/SigningKey.h"
#include "platform/text/Ascii.h"

namespace Vorlyn {
namespace RequestSigning {

namespace {

// These three names must stay in lower case: RemoveSigningHeaders compares them with lowercased
// header names.
const char kAlgorithmHeaderName[] = "x-oxu-alg";
const char kTokenHeaderName[] = "x-oxu-token";
const char kSignatureHeaderName[] = "x-oxu-signature";
const CefString kAlgorithmHeader(kAlgorithmHeaderName);
const CefString kAlgorithm("SHA256withRSA:1.0");
const CefString kTokenHeader(kTokenHeaderName);
const CefString kSignatureHeader(kSignatureHeaderName);
const CefString kRequestIdHeader("x-kelq-RequestId");

const char kTokenExchangePath[] = "/auth/token";
const char kTokenPlaceholder[] = "%%Token%%";

// Holds only a placeholder, so no secret passes through this plain QByteArray.
QByteArray tokenExchangeTemplate() {
    return QByteArray("{ \"requested_token_type\": \"refresh_token\", \"source_token_type\": \"quask_token\", "
                      "\"source_token\": \"") +
           kTokenPlaceholder + "\", \"app_name\": \"Vorlyn\", \"app_version\": \"" + kProgramVersion + "\" }";
}

bool isTokenExchangeRequest(CefRefPtr<CefRequest> request) {
    // The whole path must match and the query does not count: "/auth/token?a=1" qualifies,
    // "/auth/token/x" does not.
    return request->GetMethod().ToString() == "POST" &&
           QUrl(toQString(request->GetURL())).path() == QLatin1String(kTokenExchangePath);
}

void setTokenExchangeBody(const SecureByteArray& token, CefRefPtr<CefRequest> request) {
    SecureByteArray body;
    body.append(tokenExchangeTemplate());
    // The token goes in as JSON string content, so a quote or backslash in it does not end the
    // string early.
    body.replace(kTokenPlaceholder, jsonStringContentOfSecret(token));
    CefRefPtr<CefPostDataElement> element = CefPostDataElement::Create();
    element->SetToBytes(static_cast<size_t>(body.size()), body.constData());
    CefRefPtr<CefPostData> postData = CefPostData::Create();
    postData->AddElement(element);
    request->SetPostData(postData);
}

// Every percent escape decoded to its byte; other text as it stands.
QByteArray decoded(const QString& encoded) { return QByteArray::fromPercentEncoding(encoded.toUtf8()); }

// Everything up to the token, which buildCorpus appends: the part of the corpus a log may show.
SecureByteArray corpusWithoutToken(CefRefPtr<CefRequest> request, const QByteArray& timeStamp) {
    const QUrl url(toQString(request->GetURL()));
    const QByteArray method = request->GetMethod().ToString().c_str();
    SecureByteArray corpus;
    corpus.append(method);
    corpus.append('\n');
    // Taking the fully encoded form first makes the decoding happen exactly once: "%2541" becomes
    // "%41", not "A".
    corpus.append(decoded(url.path(QUrl::FullyEncoded)));
    // A bare "?" counts as a query, so "/a?" keeps its question mark.
    if (url.hasQuery()) {
        corpus.append('?');
        corpus.append(decoded(url.query(QUrl::FullyEncoded)));
    }
    corpus.append('\n');
    corpus.append(timeStamp);
    corpus.append('\n');
    CefRefPtr<CefPostData> postData = request->GetPostData();
    if (method == "POST" && postData) {
        CefPostData::ElementVector elements;
        postData->GetElements(elements);
        for (const CefRefPtr<CefPostDataElement>& element : elements) {
            // Only in-memory bytes count; a file element adds nothing to the corpus.
            if (element->GetType() != PDE_TYPE_BYTES)
                continue;
            // The old size is the write offset, so it is taken before growing: with 40 bytes
            // present and an element of 10, the corpus becomes 50 and bytes 40 to 49 are filled.
            const int at = corpus.size();
            corpus.resize(at + static_cast<int>(element->GetBytesCount()));
            element->GetBytes(element->GetBytesCount(), corpus.data() + at);
        }
    }
    // Written even without a body, so this separator is there for every method: a GET of "/a?b=1"
    // gives GET, /a?b=1, the time stamp, an empty line and then the token.
    corpus.append('\n');
    return corpus;
}

SecureByteArray buildCorpus(CefRefPtr<CefRequest> request, const SecureByteArray& token, const QByteArray& timeStamp) {
    SecureByteArray corpus = corpusWithoutToken(request, timeStamp);
    corpus.append(token);
    return corpus;
}

void DoSigning(CefRefPtr<CefRequest> request, const SecureByteArray& token, const SigningKey& signingKey) {
    if (isTokenExchangeRequest(request))
        setTokenExchangeBody(token, request);
    // One time stamp serves both the corpus and the header; reading the clock twice could give two
    // different seconds and a signature that does not verify.
    const QByteArray timeStamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() + 'Z';
    const SecureByteArray corpus = buildCorpus(request, token, timeStamp);
    QByteArray signature;
    if (!signingKey.sign(corpus, signature))
        return;
    const QByteArray headerValue = signature.toBase64() + ':' + timeStamp;

    CefRequest::HeaderMap headers;
    request->GetHeaderMap(headers);
    // HeaderMap is a multimap, so emplace adds beside an existing entry instead of replacing it;
    // SignRequest has taken the old ones off first.
    headers.emplace(kAlgorithmHeader, kAlgorithm);
    headers.emplace(kTokenHeader, CefString(std::string(token.constData(), static_cast<size_t>(token.size()))));
    headers.emplace(kSignatureHeader, CefString(headerValue.toStdString()));
    if (Logging::instance().admits(Logging::Debug)) {
        const auto id = headers.find(kRequestIdHeader);
        // The corpus ends with the token, and a token-exchange body carries it too; the token is
        // never logged, its length stands in its place.
        const QByteArray tokenLength = "(oxuToken length: " + QByteArray::number(token.size()) + ")";
        SecureByteArray logged = corpusWithoutToken(request, timeStamp);
        logged.replace(token, tokenLength);
        // The body carries the token in escaped form, which the first replace misses when escaping
        // changed it.
        logged.replace(jsonStringContentOfSecret(token), tokenLength);
        logged.append(tokenLength);
        VORLYN_LOG(Logging::Debug, "RequestSigning")
            << "Signing request: " << (id != headers.end() ? toQString(id->second) : toQString(request->GetURL()))
            << "\nCorpus: " << QString::fromUtf8(logged);
    }
    request->SetHeaderMap(headers);
}

}  // namespace

void RemoveSigningHeaders(CefRefPtr<CefRequest> request) {
    CefRequest::HeaderMap headers;
    request->GetHeaderMap(headers);
    bool removed = false;
    // Header names ignore letter case on the wire: "X-OXU-TOKEN" is the same header.
    for (auto it = headers.begin(); it != headers.end();) {
        const std::string name = Text::asciiLower(it->first.ToString());
        if (name == kAlgorithmHeaderName || name == kTokenHeaderName || name == kSignatureHeaderName) {
            // erase returns the next entry, so the loop advances the iterator itself only in the
            // other branch; duplicates of a name all go.
            it = headers.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    if (removed)
        request->SetHeaderMap(headers);
}

void SignRequest(CefRefPtr<CefRequest> request) {
    if (!request)
        return;
    // A second set of signing headers (the page's own, or an earlier signature) would leave the
    // service to guess which one counts, and one made for another URL must not travel on.
    RemoveSigningHeaders(request);
    const QString url = toQString(request->GetURL());
    if (QUrl(url).scheme() != QLatin1String("https") || !ServiceUrls::current()->admits(url)) {
        VORLYN_LOG(Logging::Error, "RequestSigning")
            .setEventName(QStringLiteral("signingRefused"))
            .addMetadata(QStringLiteral("url"), url)
            << "Only https URLs of the service are signed";
        return;
    }
    if (!DeviceCredentials::hasCredentials()) {
        VORLYN_LOG(Logging::Error, "RequestSigning")
            .setEventName(QStringLiteral("noCredentialsFoundForSigning"))
            .addMetadata(QStringLiteral("url"), toQString(request->GetURL()));
        return;
    }
    SecureByteArray token;
    // Shared ownership keeps the key alive until signing is done, even if the credentials are
    // replaced meanwhile.
    std::shared_ptr<const SigningKey> signingKey;
    if (!DeviceCredentials::getSigningCredentials(token, signingKey)) {
        VORLYN_LOG(Logging::Warning, "RequestSigning").setEventName(QStringLiteral("emptyOxuToken"))
            << "Skipping request signing for request to: " << toQString(request->GetURL());
        return;
    }
    if (signingKey)  // one that does not parse was logged
        DoSigning(request, token, *signingKey);
}

}  // namespace RequestSigning
}  // namespace Vorlyn
