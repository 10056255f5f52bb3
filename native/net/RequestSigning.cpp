#include "net/RequestSigning.h"

#include <QDateTime>
#include <QUrl>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

#include "Util/src/LogStream.h"
#include "Util/src/SecureByteArray.h"
#include "Util/src/Version.h"
#include "ipc/TextConversion.h"
#include "net/DeviceCredentials.h"
#include "net/JsonText.h"

namespace Vorlyn {
namespace RequestSigning {

namespace {

const CefString kAlgorithmHeader("x-oxu-alg");
const CefString kAlgorithm("SHA256withRSA:1.0");
const CefString kTokenHeader("x-oxu-token");
const CefString kSignatureHeader("x-oxu-signature");
const CefString kRequestIdHeader("x-kelq-RequestId");

const char kTokenExchangePath[] = "/auth/token";
const char kTokenPlaceholder[] = "%%Token%%";

QByteArray tokenExchangeTemplate() {
    return QByteArray("{ \"requested_token_type\": \"refresh_token\", \"source_token_type\": \"quask_token\", "
                      "\"source_token\": \"") +
           kTokenPlaceholder + "\", \"app_name\": \"Vorlyn\", \"app_version\": \"" + kProgramVersion + "\" }";
}

struct MdContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

bool isTokenExchangeRequest(CefRefPtr<CefRequest> request) {
    return request->GetMethod().ToString() == "POST" &&
           QUrl(toQString(request->GetURL())).path() == QLatin1String(kTokenExchangePath);
}

void setTokenExchangeBody(const SecureByteArray& token, CefRefPtr<CefRequest> request) {
    SecureByteArray body;
    body.append(tokenExchangeTemplate());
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
    corpus.append(decoded(url.path(QUrl::FullyEncoded)));
    if (url.hasQuery()) {
        corpus.append('?');
        corpus.append(decoded(url.query(QUrl::FullyEncoded)));
    }
    if (url.hasFragment()) {
        corpus.append('#');
        corpus.append(url.fragment(QUrl::FullyEncoded).toUtf8());
    }
    corpus.append('\n');
    corpus.append(timeStamp);
    corpus.append('\n');
    CefRefPtr<CefPostData> postData = request->GetPostData();
    if (method == "POST" && postData) {
        CefPostData::ElementVector elements;
        postData->GetElements(elements);
        for (const CefRefPtr<CefPostDataElement>& element : elements) {
            if (element->GetType() != PDE_TYPE_BYTES)
                continue;
            const int at = corpus.size();
            corpus.resize(at + static_cast<int>(element->GetBytesCount()));
            element->GetBytes(element->GetBytesCount(), corpus.data() + at);
        }
    }
    corpus.append('\n');
    return corpus;
}

SecureByteArray buildCorpus(CefRefPtr<CefRequest> request, const SecureByteArray& token, const QByteArray& timeStamp) {
    SecureByteArray corpus = corpusWithoutToken(request, timeStamp);
    corpus.append(token);
    return corpus;
}

// The crypto library's text of its first queued error, taken off the queue.
QString cryptoErrorText() {
    char text[256] = {};
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    ERR_clear_error();
    return QString::fromLatin1(text);
}

void logCryptoFailure(const char* event) {
    const QString text = cryptoErrorText();
    VORLYN_LOG(Logging::Error, "RequestSigning")
            .setEventName(QLatin1String(event))
            .addMetadata(QStringLiteral("errorCode"), text)
        << text;
}

bool getSignatureForCorpus(const SecureByteArray& signingKey, const SecureByteArray& corpus, QByteArray& signature) {
    signature.clear();
    std::unique_ptr<EVP_MD_CTX, MdContextFree> digest(EVP_MD_CTX_new());
    if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1)
        return false;
    if (EVP_DigestUpdate(digest.get(), corpus.constData(), static_cast<size_t>(corpus.size())) != 1) {
        logCryptoFailure("httpResourceFilterSigningInitFailed");
        return false;
    }
    if (signingKey.isEmpty()) {
        logCryptoFailure("httpResourceFilterKeyNotFound");
        return false;
    }
    std::unique_ptr<BIO, BioFree> reader(BIO_new_mem_buf(signingKey.constData(), signingKey.size()));
    if (!reader) {
        logCryptoFailure("httpResourceFilterBioBufferNull");
        return false;
    }
    std::unique_ptr<EVP_PKEY, KeyFree> key(PEM_read_bio_PrivateKey(reader.get(), nullptr, nullptr, nullptr));
    if (!key) {
        logCryptoFailure("httpResourceFilterSigningKeyNotFound");
        return false;
    }
    signature.resize(EVP_PKEY_size(key.get()));
    unsigned int length = 0;
    if (EVP_SignFinal(digest.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, key.get()) != 1) {
        ERR_clear_error();
        signature.clear();
        return false;
    }
    signature.resize(static_cast<int>(length));
    return true;
}

void DoSigning(CefRefPtr<CefRequest> request, const SecureByteArray& token, const SecureByteArray& signingKey) {
    if (token.isEmpty() || signingKey.isEmpty()) {
        VORLYN_LOG(Logging::Warning, "RequestSigning").setEventName(QStringLiteral("emptyOxuToken"))
            << "Skipping request signing for request to: " << toQString(request->GetURL());
        return;
    }
    if (isTokenExchangeRequest(request))
        setTokenExchangeBody(token, request);
    const QByteArray timeStamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() + 'Z';
    const SecureByteArray corpus = buildCorpus(request, token, timeStamp);
    QByteArray signature;
    if (!getSignatureForCorpus(signingKey, corpus, signature))
        return;
    const QByteArray headerValue = signature.toBase64() + ':' + timeStamp;

    CefRequest::HeaderMap headers;
    request->GetHeaderMap(headers);
    // A second set of signing headers (the page's own, or an earlier signature) would leave the
    // service to guess which one counts.
    for (const CefString& name : {kAlgorithmHeader, kTokenHeader, kSignatureHeader})
        headers.erase(name);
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
        logged.replace(jsonStringContentOfSecret(token), tokenLength);
        logged.append(tokenLength);
        VORLYN_LOG(Logging::Debug, "RequestSigning")
            << "Signing request: " << (id != headers.end() ? toQString(id->second) : toQString(request->GetURL()))
            << "\nCorpus: " << QString::fromUtf8(logged);
    }
    request->SetHeaderMap(headers);
}

}  // namespace

void SignRequest(CefRefPtr<CefRequest> request) {
    if (!request)
        return;
    if (!DeviceCredentials::hasCredentials()) {
        VORLYN_LOG(Logging::Error, "RequestSigning")
            .setEventName(QStringLiteral("noCredentialsFoundForSigning"))
            .addMetadata(QStringLiteral("url"), toQString(request->GetURL()));
        return;
    }
    SecureByteArray token;
    SecureByteArray signingKey;
    DeviceCredentials::getCredentials(token, signingKey);
    DoSigning(request, token, signingKey);
}

}  // namespace RequestSigning
}  // namespace Vorlyn
