// The program's own URL schemes as the engine meets them: the factory's schemes and handlers, the
// credentials handler's table, the fixed answers of the stand-in handlers, and the album-art
// cache's rule for which loads it takes.
#include <gtest/gtest.h>

#include <string>

#include "Util/TempHomeAndLogLines.h"
#include "app/CustomSchemeHandlerFactory.h"
#include "ipc/ProcessType.h"
#include "content/ImageCache.h"
#include "content/LyricsRequestSchemeHandler.h"
#include "net/DeviceCredentials.h"
#include "net/FenxSchemeResourceHandler.h"
#include "net/RequestSigningSchemeHandler.h"
#include "platform/win32/registry/Registry.h"

using namespace Vorlyn;

namespace {

// Takes handlers from the scheme factory or the image cache and puts a single request through
// each, the way the engine would. `answer()` makes the calls in the engine's order, start,
// headers, then body until the handler reports the end, and returns what it saw as plain values
// for the tests to compare. The counting callback shows whether the handler told the engine to go
// on. Stored credentials, the registry file and the process type belong to the whole process, so
// the tests that switch the last two set them again before they end.
class CountingCallback : public CefCallback {
public:
    int continued = 0;
    void Continue() override { ++continued; }
    void Cancel() override {}

private:
    IMPLEMENT_REFCOUNTING(CountingCallback);
};

// The initial values are ones a correct handler replaces. A length of -2 is neither a size nor the
// -1 that the engine reads as "unknown", so a handler that never sets it is noticed.
struct Answer {
    bool accepted = false;
    int continued = 0;
    int status = 0;
    int64 length = -2;
    std::string body;
};

// One request through a handler, as the engine drives it.
Answer answer(CefRefPtr<CefResourceHandler> handler, CefRefPtr<CefRequest> request = CefRequest::Create()) {
    Answer a;
    CefRefPtr<CountingCallback> callback = new CountingCallback;
    a.accepted = handler->ProcessRequest(request, callback);
    // Read straight after `ProcessRequest`, so only a `Continue` made during that call is counted;
    // a handler that answered later would show 0.
    a.continued = callback->continued;
    CefRefPtr<CefResponse> response = CefResponse::Create();
    CefString redirect;
    handler->GetResponseHeaders(response, a.length, redirect);
    a.status = response->GetStatus();
    // Deliberately small: the 18 characters of "RapidJsonException" don't fit into 16 bytes, so
    // the handler has to keep its position between calls.
    char buffer[16];
    // Starts at -1 so that the check for 0 after the loop proves the handler set the count on its
    // final call, even for an empty body.
    int read = -1;
    // Nothing here waits for the callback, so the body must be available at once; a handler that
    // kept returning true with 0 bytes would loop forever.
    while (handler->ReadResponse(buffer, sizeof buffer, read, callback))
        a.body.append(buffer, static_cast<size_t>(read));
    EXPECT_EQ(read, 0);
    EXPECT_TRUE(redirect.empty());
    return a;
}

TEST(CustomSchemes, EachRequestGetsANewHandlerOfItsScheme) {
    CefRefPtr<CustomSchemeHandlerFactory> factory = new CustomSchemeHandlerFactory;
    const std::vector<CefString> names = factory->getSchemeNames();
    // Vectors are compared, so the order of the names counts as well.
    EXPECT_EQ(names, (std::vector<CefString>{"credentials", "fenx", "lyrics", "reqsign"}));

    // fenx: the request names no operation; lyrics: it names no track.
    const struct {
        const char* scheme;
        int status;
        const char* body;
    } cases[] = {{"fenx", 400, ""}, {"lyrics", 404, "RapidJsonException"}, {"credentials", 200, ""}};
    // An empty request is enough for these three: each still accepts it and reports its result
    // through the status and body, even where that is 400 or 404.
    for (const auto& c : cases) {
        CefRefPtr<CefResourceHandler> first = factory->Create(nullptr, nullptr, c.scheme, CefRequest::Create());
        CefRefPtr<CefResourceHandler> second = factory->Create(nullptr, nullptr, c.scheme, CefRequest::Create());
        ASSERT_TRUE(first && second) << c.scheme;
        // Both handlers are still held here, so different addresses really mean two objects and
        // not one address used twice.
        EXPECT_NE(first.get(), second.get()) << c.scheme;
        const Answer a = answer(first);
        EXPECT_TRUE(a.accepted) << c.scheme;
        EXPECT_EQ(a.continued, 1) << c.scheme;
        EXPECT_EQ(a.status, c.status) << c.scheme;
        EXPECT_EQ(a.body, c.body) << c.scheme;
        // The announced length must be the exact size of the body, 18 for "RapidJsonException" and
        // 0 for the empty ones.
        EXPECT_EQ(a.length, static_cast<int64>(a.body.size())) << c.scheme;
    }
    EXPECT_NE(dynamic_cast<LyricsRequestSchemeHandler*>(factory->Create(nullptr, nullptr, "lyrics", nullptr).get()), nullptr);
    EXPECT_NE(dynamic_cast<FenxSchemeResourceHandler*>(factory->Create(nullptr, nullptr, "fenx", nullptr).get()), nullptr);
    // Held in a reference, unlike the two handlers above, because `reqsign` is used in later
    // statements and a temporary would be released at the end of this one.
    CefRefPtr<CefResourceHandler> signing = factory->Create(nullptr, nullptr, "reqsign", nullptr);
    auto* reqsign = dynamic_cast<RequestSigningSchemeHandler*>(signing.get());
    ASSERT_NE(reqsign, nullptr);
    EXPECT_EQ(reqsign->fromPrefix(), L"reqsign");
    EXPECT_EQ(reqsign->toPrefix(), L"https");
}

// Names are matched exactly: "Lyrics" is unknown although "lyrics" is served. Each refused name
// leaves one warning, three in all.
TEST(CustomSchemes, AnUnknownSchemeGetsNoHandlerAndIsLogged) {
    Fixture::LineCatcher log;
    CefRefPtr<CustomSchemeHandlerFactory> factory = new CustomSchemeHandlerFactory;
    for (const char* scheme : {"Lyrics", "https", ""})
        EXPECT_EQ(factory->Create(nullptr, nullptr, scheme, CefRequest::Create()), nullptr) << scheme;
    EXPECT_EQ(log.lines.filter(" : W CustomSchemeHandlerFactory : requestWithUnknownCustomScheme : ").size(), 3);
    EXPECT_TRUE(log.any("scheme = Lyrics"));
}

// A refused registration leaves a log record, so silence as a renderer means that none was
// attempted. The second call, as the browser, proves that the record would have appeared.
TEST(CustomSchemes, ARendererRegistersNothing) {
    Fixture::LineCatcher log;
    setProcessType(L"renderer");
    CefRefPtr<CustomSchemeHandlerFactory> factory = new CustomSchemeHandlerFactory;
    factory->registerWithCef();
    setProcessType(L"browser");
    EXPECT_FALSE(log.any("registerCredentialsSchemeHandlerFactoryFail"));
    factory->registerWithCef();  // no engine runs in this process: every registration is refused
    // One record for each of the four schemes; its name mentions credentials whichever scheme was
    // refused.
    EXPECT_EQ(log.lines.filter("registerCredentialsSchemeHandlerFactoryFail").size(), 4);
}

// Both headers are needed, in any order and with their names in exact case; further headers are
// ignored. The second and fourth rows each follow one that stored credentials, so they show that
// an incomplete request removes what was there and doesn't just fail to store.
TEST(CustomSchemes, TheCredentialsRequestStoresBothHeadersOrClears) {
    Fixture::TempHome home;
    // Comes before the first clear, so that the clearing works on the temporary home's registry.
    Win32::setUserRegistryFile((home.path() + "/.config/Tarsek/registry").toStdString());
    DeviceCredentials::clearCredentials();
    const struct {
        const char* name;
        std::vector<std::pair<const char*, const char*>> headers;
        bool stored;
    } cases[] = {
        {"both", {{"oxuToken", "token-1"}, {"signingKey", "key-1"}}, true},
        {"token only", {{"oxuToken", "token-2"}}, false},
        {"both again", {{"signingKey", "key-3"}, {"oxuToken", "token-3"}, {"other", "x"}}, true},
        {"names in another case", {{"OXUTOKEN", "t"}, {"SigningKey", "k"}}, false},
        {"none", {}, false},
    };
    for (const auto& c : cases) {
        // A new catcher for each row, so that the message about a missing header can't come from
        // an earlier one.
        Fixture::LineCatcher log;
        CefRefPtr<CefRequest> request = CefRequest::Create();
        CefRequest::HeaderMap headers;
        for (const auto& [name, value] : c.headers)
            headers.emplace(name, value);
        request->SetHeaderMap(headers);
        CefRefPtr<CustomSchemeHandlerFactory> factory = new CustomSchemeHandlerFactory;
        const Answer a = answer(factory->Create(nullptr, nullptr, "credentials", request), request);
        EXPECT_EQ(a.status, 200) << c.name;
        EXPECT_EQ(DeviceCredentials::hasCredentials(), c.stored) << c.name;
        if (c.stored) {
            SecureByteArray token, key;
            DeviceCredentials::getCredentials(token, key);
            // Finds the token wherever the row lists it: the third row starts with `signingKey`,
            // so "token-3" is taken from its second entry.
            EXPECT_EQ(token.toStdString(), c.headers[0].first == std::string("oxuToken") ? c.headers[0].second : c.headers[1].second);
        } else {
            EXPECT_TRUE(log.any("Received credentials request that is missing a credential header.  Clearing credentials."))
                << c.name;
        }
        EXPECT_FALSE(log.any("token-")) << "credential values are never logged";
        EXPECT_FALSE(log.any("key-"));
    }
    // Clears while the registry still points into the temporary home; after the next line it no
    // longer does.
    DeviceCredentials::clearCredentials();
    Win32::setUserRegistryFile("");
}

// Two marks are recognised in the query. The cache key is enough under any scheme tried here, even
// `lyrics`, while the width counts only on an http or https URL. The parameter's name must match
// in full, so `vorlyn-widths` is passed over.
TEST(CustomSchemes, TheArtCacheTakesMarkedImageLoadsAndAnswersNotFound) {
    const struct {
        const char* url;
        bool taken;
    } cases[] = {
        {"https://images.tarsekimg.com/a.jpg?vorlyn-cache-key=abc", true},
        {"lyrics://x?vorlyn-cache-key=1", true},
        {"https://images.tarsekimg.com/a.jpg?vorlyn-width=300", true},
        {"http://images.tarsekimg.com/a.jpg?q=1&vorlyn-width=300", true},
        {"fenx://images/a.jpg?vorlyn-width=300", false},  // the width alone needs an http(s) URL
        {"https://images.tarsekimg.com/a.jpg", false},
        {"https://images.tarsekimg.com/vorlyn-width=300", false},  // in the path, not the query
        {"https://images.tarsekimg.com/a.jpg?vorlyn-widths=300", false},
    };
    CefRefPtr<Image::Cache> cache = new Image::Cache;
    for (const auto& c : cases) {
        CefRefPtr<CefRequest> request = CefRequest::Create();
        request->SetURL(c.url);
        EXPECT_EQ(cache->handlesRequest(nullptr, nullptr, request), c.taken) << c.url;
    }
    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->SetURL("https://images.tarsekimg.com/a.jpg?vorlyn-cache-key=abc");
    // Taking a load doesn't promise an image: this URL is one the cache accepts, yet the answer is
    // 404.
    EXPECT_EQ(answer(cache->getResourceHandler(nullptr, nullptr, request), request).status, 404);
}

}  // namespace
