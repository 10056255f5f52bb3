// Request signing with the test build's device credentials: the signed text, the headers, the
// token-exchange body, and what is logged when a request cannot be signed.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <functional>
#include <string>
#include <vector>

#include "CredentialsFixture.h"
#include "Util/src/WindowsRegistry.h"
#include "net/RequestSigning.h"

using namespace Vorlyn;

namespace {

// Signs CefRequest objects with RequestSigning::SignRequest and checks what it leaves on them.
// Requests are built by makeRequest, signed in place, and read back through headersOf, header and
// bodyOf; signs then rebuilds the signed text with the request's own time stamp and verifies it
// with the public key. The credentials are shared state: SignRequest is given no key or token, so
// they have to be stored, replaced or cleared through DeviceCredentials before it is called. Log
// lines are caught to check that a refusal is reported and that the token stays out of the log.
struct Element {
    cef_postdataelement_type_t type;
    std::string content;  // the bytes, or the file's name
};

CefRefPtr<CefRequest> makeRequest(const std::string& method, const std::string& url, const std::vector<Element>& body = {},
                                  const CefRequest::HeaderMap& headers = {}) {
    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->SetURL(url);
    request->SetMethod(method);
    request->SetHeaderMap(headers);
    if (!body.empty()) {
        CefRefPtr<CefPostData> data = CefPostData::Create();
        for (const Element& e : body) {
            CefRefPtr<CefPostDataElement> element = CefPostDataElement::Create();
            if (e.type == PDE_TYPE_BYTES)
                element->SetToBytes(e.content.size(), e.content.data());
            else if (e.type == PDE_TYPE_FILE)
                element->SetToFile(e.content);
            data->AddElement(element);
        }
        request->SetPostData(data);
    }
    return request;
}

CefRequest::HeaderMap headersOf(CefRefPtr<CefRequest> request) {
    CefRequest::HeaderMap headers;
    request->GetHeaderMap(headers);
    return headers;
}

// The lookup is case-sensitive and gives one value even if the name occurs twice, and a missing
// header reads the same as an empty one. Tests that must rule out leftovers therefore check the
// size of the map too.
std::string header(const CefRequest::HeaderMap& headers, const char* name) {
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second.ToString();
}

std::string bodyOf(CefRefPtr<CefRequest> request) {
    std::string body;
    CefRefPtr<CefPostData> data = request->GetPostData();
    if (!data)
        return body;
    CefPostData::ElementVector elements;
    data->GetElements(elements);
    for (const auto& element : elements) {
        std::string bytes(element->GetBytesCount(), '\0');
        element->GetBytes(bytes.size(), bytes.data());
        body += bytes;
    }
    return body;
}

// Whether the request's signature covers `expected` with the time stamp of its own header in
// place of "<time>" and the token at the end.
bool signs(CefRefPtr<CefRequest> request, std::string expected, const std::string& token,
           const std::string& publicKey = Fixture::testCredential("signing-public.pem")) {
    const std::string value = header(headersOf(request), "x-oxu-signature");
    // The value is the base64 signature, a colon and the time. Base64 has no colon, so the first
    // one is the separator whatever the length of the key, and a request without the header fails
    // here.
    const size_t colon = value.find(':');
    if (colon == std::string::npos)
        return false;
    expected.replace(expected.find("<time>"), 6, value.substr(colon + 1));
    return Fixture::verifiesWith(publicKey, expected + token,
                                 QByteArray::fromBase64(QByteArray::fromStdString(value.substr(0, colon))));
}

// gtest builds a new object for each test, so SetUp stores the test pair again and a test may
// replace or clear the credentials without changing what the next one starts with.
class RequestSigningTest : public testing::Test {
protected:
    void SetUp() override { DeviceCredentials::saveCredentials(m_token, Fixture::testSigningKey()); }

    Fixture::CredentialsProfile m_profile;
    const std::string m_token = Fixture::testDeviceToken();
};

TEST_F(RequestSigningTest, TheSignatureCoversMethodPathTimeBodyAndToken) {
    // With an empty token, a signature that left the token out would verify as well, and the cases
    // below would prove less than they claim.
    ASSERT_FALSE(m_token.empty());
    const struct {
        const char* name;
        CefRefPtr<CefRequest> request;
        // Method, path with query, time and body, each ended by a newline; signs adds the token
        // after them. An empty body still has its newline, so the text for a GET ends in two.
        std::string corpus;
    } cases[] = {
        {"GET has an empty body field", makeRequest("GET", "https://www.tarsek.com/tamrel/compartments/x/handlers/y"),
         "GET\n/tamrel/compartments/x/handlers/y\n<time>\n\n"},
        {"POST signs its bytes elements only",
         makeRequest("POST", "https://www.tarsek.com/wendax/v3/op",
                     {{PDE_TYPE_FILE, "/tmp/upload.mp3"}, {PDE_TYPE_BYTES, "{\"a\":1}"}, {PDE_TYPE_EMPTY, ""},
                      {PDE_TYPE_BYTES, "tail"}}),
         "POST\n/wendax/v3/op\n<time>\n{\"a\":1}tail\n"},
        // A fragment never leaves the client, so a signature over it could never verify.
        {"the query, no fragment, scheme, host or port",
         makeRequest("GET", "https://www.tarsek.co.uk:8443/a/b?c=d&e=f#frag"), "GET\n/a/b?c=d&e=f\n<time>\n\n"},
        {"an empty fragment", makeRequest("GET", "https://www.tarsek.com/a#"), "GET\n/a\n<time>\n\n"},
        {"escapes of path and query decoded",
         makeRequest("GET", "https://www.tarsek.com/a%20b/%C3%A9t%C3%A9?q=%2Fx%3D1&r=a+b"),
         "GET\n/a b/\xC3\xA9t\xC3\xA9?q=/x=1&r=a+b\n<time>\n\n"},
        {"a PUT's body is not signed", makeRequest("PUT", "https://www.tarsek.com/fenx/m", {{PDE_TYPE_BYTES, "body"}}),
         "PUT\n/fenx/m\n<time>\n\n"},
        {"the method as the request has it", makeRequest("post", "https://www.tarsek.com/fenx/m", {{PDE_TYPE_BYTES, "b"}}),
         "post\n/fenx/m\n<time>\n\n"},
    };
    for (const auto& c : cases) {
        RequestSigning::SignRequest(c.request);
        EXPECT_TRUE(signs(c.request, c.corpus, m_token)) << c.name;
    }
}

// Three of the four headers given are signing headers, one of them in another letter case. Were
// they kept, the map would hold seven entries, since it allows a name more than once; a count of
// four means Accept and one of each new header.
TEST_F(RequestSigningTest, TheThreeHeadersReplaceAnyTheRequestHad) {
    CefRefPtr<CefRequest> request =
        makeRequest("GET", "https://www.tarsek.com/tamrel/x", {},
                    {{"Accept", "*/*"}, {"x-oxu-token", "stale"}, {"x-oxu-signature", "forged"}, {"X-OXU-ALG", "none"}});
    RequestSigning::SignRequest(request);
    const CefRequest::HeaderMap headers = headersOf(request);
    EXPECT_EQ(headers.size(), 4u);
    EXPECT_EQ(header(headers, "Accept"), "*/*");
    EXPECT_EQ(header(headers, "x-oxu-alg"), "SHA256withRSA:1.0");
    EXPECT_EQ(header(headers, "x-oxu-token"), m_token);
    const std::string signature = header(headers, "x-oxu-signature");
    // The test key's 256-byte signature makes 344 base64 characters (86 groups of four); then come
    // the colon and a 20-character time. A shorter value must stop the test here, as
    // signature[344] and substr would go out of range.
    ASSERT_EQ(signature.size(), 344u + 1 + 20) << signature;
    EXPECT_EQ(signature[344], ':');
    EXPECT_TRUE(QByteArray::fromStdString(signature.substr(344 + 1))
                    .contains(QDateTime::currentDateTimeUtc().toString("yyyy-MM-dd").toLatin1()));
    EXPECT_EQ(signature.back(), 'Z');
}

TEST_F(RequestSigningTest, OnlyHttpsUrlsOfTheServiceAreSignedAndOthersLoseEverySigningHeader) {
    const struct {
        const char* url;
        bool signedHere;
    } cases[] = {
        {"https://www.tarsek.com/tamrel/x", true},
        {"https://vyst.tarsek.co.uk/lyrics/x", true},
        {"https://s3.eu-1.tarsekcloud.com/bucket/a", true},
        {"http://www.tarsek.com/tamrel/x", false},  // the token would travel in clear text
        {"https://www.tarsekmirror.com/wendax/x", false},
        {"https://evil.example.net/fenx/getHLSManifest", false},
        {"https://www.tarsek.com.evil.example/fenx/", false},
        {"fenx://getHLSManifest/a/b/c", false},
        {"not a url", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        Fixture::LineCatcher log;
        CefRefPtr<CefRequest> request =
            makeRequest("GET", c.url, {}, {{"Accept", "*/*"}, {"X-Oxu-Token", "page's own"}, {"x-oxu-signature", "old"}});
        RequestSigning::SignRequest(request);
        const CefRequest::HeaderMap headers = headersOf(request);
        EXPECT_EQ(header(headers, "x-oxu-token"), c.signedHere ? m_token : "");
        EXPECT_EQ(headers.size(), c.signedHere ? 4u : 1u) << "the request's own signing headers went";
        EXPECT_EQ(log.lines.filter(" : E RequestSigning : signingRefused : ").size(), c.signedHere ? 0 : 1)
            << log.lines.join('\n').toStdString();
        EXPECT_FALSE(log.any(QString::fromStdString(m_token)));
    }
}

// SignRequest swaps the body first and signs after, so the signature covers the exchange text that
// is sent and not the page's. The swap needs POST and the exact path /auth/token; a query or a
// port does not prevent it, while /auth/token/refresh and /auth/tokens keep their body.
TEST_F(RequestSigningTest, APostToTheTokenOperationGetsTheExchangeBodyBeforeSigning) {
    const std::string exchange = "{ \"requested_token_type\": \"refresh_token\", \"source_token_type\": \"quask_token\", "
                                 "\"source_token\": \"" + m_token + "\", \"app_name\": \"Vorlyn\", \"app_version\": \"4.0.0.1205\" }";
    const struct {
        const char* method;
        const char* url;
        bool exchanged;
    } cases[] = {
        {"POST", "https://www.tarsek.com/auth/token", true},
        {"POST", "https://any.tarsek.de:8443/auth/token?grant=1", true},
        {"GET", "https://www.tarsek.com/auth/token", false},
        {"POST", "https://www.tarsek.com/auth/token/refresh", false},
        {"POST", "https://www.tarsek.com/auth/tokens", false},
    };
    for (const auto& c : cases) {
        CefRefPtr<CefRequest> request = makeRequest(c.method, c.url, {{PDE_TYPE_BYTES, "page body"}});
        RequestSigning::SignRequest(request);
        const std::string body = bodyOf(request);
        EXPECT_EQ(body, c.exchanged ? exchange : "page body") << c.url;
        const std::string path = QUrl(c.url).path().toStdString() + (QUrl(c.url).hasQuery() ? "?grant=1" : "");
        // The GET keeps its page body, but the body field of the signed text is filled for POST
        // only.
        EXPECT_TRUE(signs(request, std::string(c.method) + "\n" + path + "\n<time>\n" + (c.method == std::string("POST") ? body : "") + "\n",
                          m_token))
            << c.url;
    }
}

// The token has a quote, a backslash, a newline, a control character and a two-byte UTF-8 letter.
// The body is parsed and not compared as text, so any valid way of escaping passes. The request is
// made without post data, which shows that the exchange body does not depend on one being there.
TEST_F(RequestSigningTest, ATokenWithJsonSpecialsIsEscapedInTheExchangeBody) {
    const std::string token = "tok\"en\\with\ncontrol\x01 and \xC3\xA9";
    DeviceCredentials::saveCredentials(token, Fixture::testSigningKey());
    CefRefPtr<CefRequest> request = makeRequest("POST", "https://www.tarsek.com/auth/token");
    RequestSigning::SignRequest(request);
    QJsonParseError error{};
    const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(bodyOf(request)), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << bodyOf(request);
    EXPECT_EQ(body.value("source_token").toString().toStdString(), token);
    EXPECT_EQ(body.size(), 5);
}

TEST_F(RequestSigningTest, WhatCannotBeSignedLeavesTheRequestUnsignedWithOneEvent) {
    const struct {
        const char* name;
        std::function<void()> store;
        const char* event;
    } cases[] = {
        {"no credentials", [] { DeviceCredentials::clearCredentials(); },
         " : E RequestSigning : noCredentialsFoundForSigning : "},
        {"a stored token that reads empty",
         [] {
             DeviceCredentials::saveCredentials("", Fixture::testSigningKey());
             WindowsRegistry::writeRegistryValue(kRegistryRoot, "X", "damaged");
         },
         " : W RequestSigning : emptyOxuToken : "},
        {"a key that is not PEM", [this] { DeviceCredentials::saveCredentials(m_token, "bm90IGEga2V5"); },
         " : E RequestSigning : httpResourceFilterSigningKeyNotFound : errorCode = "},
    };
    for (const auto& c : cases) {
        c.store();
        // Made after the store step, so that only lines written while signing are counted.
        Fixture::LineCatcher log;
        CefRefPtr<CefRequest> request = makeRequest("GET", "https://www.tarsek.com/tamrel/x", {}, {{"Accept", "*/*"}});
        RequestSigning::SignRequest(request);
        // The whole map is compared: a failure at any stage must not leave some of the three
        // headers behind.
        EXPECT_EQ(headersOf(request), (CefRequest::HeaderMap{{"Accept", "*/*"}})) << c.name;
        int events = 0;
        for (const QString& line : log.lines)
            events += line.contains(" RequestSigning : ") ? 1 : 0;
        EXPECT_EQ(events, 1) << c.name << "\n" << log.lines.join('\n').toStdString();
        EXPECT_TRUE(log.any(c.event)) << c.name << "\n" << log.lines.join('\n').toStdString();
    }
}

TEST_F(RequestSigningTest, TheDebugRecordShowsTheCorpusWithoutTheToken) {
    // Logging is one shared instance, so the level is set back below before the checks; otherwise
    // later tests would log at debug too.
    Logging::instance().setMinLogLevel("debug");
    Fixture::LineCatcher log;
    // The record names a request by its x-kelq-RequestId, here req-7, and by its URL when that
    // header is missing, as in the POST below.
    CefRefPtr<CefRequest> plain = makeRequest("GET", "https://www.tarsek.com/tamrel/x", {}, {{"x-kelq-RequestId", "req-7"}});
    RequestSigning::SignRequest(plain);
    RequestSigning::SignRequest(makeRequest("POST", "https://www.tarsek.com/auth/token"));
    Logging::instance().setMinLogLevel("info");
    const QString length = "(oxuToken length: " + QString::number(m_token.size()) + ")";
    EXPECT_TRUE(log.any("Signing request: req-7\n")) << log.lines.join('\n').toStdString();
    EXPECT_TRUE(log.any("Corpus: GET\n")) << log.lines.join('\n').toStdString();
    EXPECT_TRUE(log.any("Signing request: https://www.tarsek.com/auth/token"));
    EXPECT_TRUE(log.any("\"source_token\": \"" + length + "\""));
    EXPECT_EQ(log.lines.filter(length).size(), 2);
    EXPECT_FALSE(log.any(QString::fromStdString(m_token))) << "the token is never logged";
    EXPECT_FALSE(log.any("PRIVATE KEY"));
}

// The key stays parsed between requests: every save or clear of the credentials must reach the
// next request, and never a signature by a replaced key.
TEST_F(RequestSigningTest, EachChangeOfTheCredentialsReachesTheNextRequest) {
    // A second key, of 1024 bits. Its public half cannot verify a signature by the test key, nor
    // the reverse, which is how a stale key shows.
    EVP_PKEY* generated = EVP_RSA_gen(1024);
    ASSERT_TRUE(generated);
    const auto pemOf = [&](bool secret) {
        BIO* bio = BIO_new(BIO_s_mem());
        if (secret)
            PEM_write_bio_PrivateKey_traditional(bio, generated, nullptr, nullptr, 0, nullptr, nullptr);
        else
            PEM_write_bio_PUBKEY(bio, generated);
        char* text = nullptr;
        // The pointer is into memory the BIO owns and the text need not be null-terminated, so it
        // is copied by size before BIO_free.
        const long size = BIO_get_mem_data(bio, &text);
        std::string pem(text, static_cast<size_t>(size));
        BIO_free(bio);
        return pem;
    };
    const std::string otherKey = pemOf(true);
    const std::string otherPublic = pemOf(false);
    // Both PEM texts are copies, so the key can go; pemOf refers to it and must not be called
    // after this.
    EVP_PKEY_free(generated);
    const std::string testPublic = Fixture::testCredential("signing-public.pem");

    // The steps run in order on one store, each starting from what the last one left. The second
    // changes nothing and must sign as before; the later saves change key and token together, so a
    // token from one pair with a key of the other fails the check.
    const struct {
        const char* name;
        std::function<void()> change;
        std::string token;
        std::string publicKey;  // empty: the request goes unsigned
    } steps[] = {
        {"the stored pair", [] {}, m_token, testPublic},
        {"the same pair again", [] {}, m_token, testPublic},
        {"another key saved", [&] { DeviceCredentials::saveCredentials("other-token", otherKey); }, "other-token", otherPublic},
        {"the first key saved again", [&] { DeviceCredentials::saveCredentials(m_token, Fixture::testSigningKey()); }, m_token,
         testPublic},
        {"cleared", [] { DeviceCredentials::clearCredentials(); }, "", ""},
        {"saved after a clear", [&] { DeviceCredentials::saveCredentials("third-token", otherKey); }, "third-token", otherPublic},
    };
    for (const auto& step : steps) {
        step.change();
        CefRefPtr<CefRequest> request = makeRequest("GET", "https://www.tarsek.com/tamrel/x");
        RequestSigning::SignRequest(request);
        // After the clear, a key still held from an earlier step must not be used: no signature
        // may appear.
        if (step.publicKey.empty()) {
            EXPECT_EQ(header(headersOf(request), "x-oxu-signature"), "") << step.name;
            continue;
        }
        EXPECT_EQ(header(headersOf(request), "x-oxu-token"), step.token) << step.name;
        EXPECT_TRUE(signs(request, "GET\n/tamrel/x\n<time>\n\n", step.token, step.publicKey)) << step.name;
    }
}

}  // namespace
