// What the main browser admits, signs and answers itself: the https filter's allow list and signing
// patterns for the built-in service hosts, driven through the request handler as the engine drives
// it on each page load, the handler's own rules (one filter per scheme, factories in order, quota,
// redirects) and the signing statistic.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Util/TempHomeAndLogLines.h"
#include "Util/src/Globalization.h"
#include "app/HTTPResourceFilter.h"
#include "app/RequestHandler.h"
#include "net/CredentialsFixture.h"
#include "net/DeviceCredentials.h"
#include "platform/cef/cef_resource_handler.h"

using namespace Vorlyn;

namespace {

// A URL as a record's field shows it: the log writes ":" in field values as "-".
QString field(const QString& url) {
    return QString(url).replace(QLatin1Char(':'), QLatin1Char('-'));
}

// The built-in service hosts, whatever the user's configuration holds, the test build's device
// credentials in a registry store of the test's own, and a handler set up as the browser process
// sets it up (the album-art cache aside).
class RequestAdmissionTest : public ::testing::Test {
protected:
    // The members are constructed before this body runs, so m_profile is already in place when the
    // credentials are saved. The handler gets a filter for https and no other scheme, which is why
    // the http and custom-scheme loads in the tests below are refused.
    RequestAdmissionTest() {
        Globalization::UseServiceHosts(Globalization::ServiceHosts::builtIn());
        DeviceCredentials::saveCredentials(Fixture::testDeviceToken(), Fixture::testSigningKey());
        m_filter = new HTTPResourceFilter;
        m_filter->setSigningPatterns(HTTPResourceFilter::serviceSigningPatterns());
        m_handler = new RequestHandler;
        m_handler->addResourceLoadFilter(m_filter.get());
    }
    ~RequestAdmissionTest() override {
        // The log level belongs to a process-wide object and outlives the test. Setting it back
        // here also covers a test that raised it to trace and then ended early on a failed
        // assertion.
        Logging::instance().setMinLogLevel(QStringLiteral("info"));
    }

    static CefRefPtr<CefRequest> request(const std::string& url) {
        CefRefPtr<CefRequest> r = CefRequest::Create();
        r->SetURL(url);
        return r;
    }
    // An absent header and an empty one both come back as "". Tests that must tell the two apart,
    // or must notice a doubled header, look at the header map itself.
    static std::string header(CefRefPtr<CefRequest> r, const char* name) {
        CefRequest::HeaderMap headers;
        r->GetHeaderMap(headers);
        const auto found = headers.find(name);
        return found == headers.end() ? std::string() : found->second.ToString();
    }
    // Whether the handler lets the load go.
    bool load(CefRefPtr<CefRequest> r) { return !m_handler->OnBeforeResourceLoad(nullptr, nullptr, r); }

    // Declared first and so destroyed last: the profile outlives the filter and the handler that
    // work with its credentials.
    Fixture::CredentialsProfile m_profile;
    CefRefPtr<HTTPResourceFilter> m_filter;
    CefRefPtr<RequestHandler> m_handler;
};

TEST_F(RequestAdmissionTest, OnlyTheServicesHostsAreAdmittedAndItsProtectedEndpointsSigned) {
    // The noSigningNeededForRequest records are written at trace level and would be missing at the
    // usual one.
    Logging::instance().setMinLogLevel(QStringLiteral("trace"));
    // Kept apart from signedHere because an unsigned load can go either way: an ordinary host
    // leaves a trace, a quiet one such as "tsk-cdn.tarsek.com" leaves none.
    enum Trace { NoTrace, Traced };
    const struct {
        const char* url;
        bool admitted;
        bool signedHere;  // an admitted load only
        Trace trace;  // for an admitted, unsigned load
    } cases[] = {
        // The store domain in its eight regions, with and without sub-domains and a port.
        {"https://www.tarsek.com/gp/tonvik/cloud/mp3/webapp", true, false, Traced},
        {"https://tarsek.com/x", true, false, Traced},
        {"https://music.www.tarsek.co.uk/x", true, false, Traced},
        {"https://www.tarsek.de:8443/x", true, false, Traced},
        {"https://www.tarsek.eu/x", true, false, Traced},
        {"https://www.tarsek.fr/x", true, false, Traced},
        {"https://www.tarsek.it/x", true, false, Traced},
        {"https://www.tarsek.es/x", true, false, Traced},
        {"https://www.tarsek.co.jp:443/x", true, false, Traced},
        {"https://www.tarsek.com", false, false, NoTrace},     // no path
        {"https://a.tarsek.com/x", false, false, NoTrace},     // a one-letter label
        {"https://www.tarsek.cn/x", false, false, NoTrace},    // no such region
        {"https://www.tarsek.com.evil.example/x", false, false, NoTrace},
        {"HTTPS://WWW.TARSEK.COM/GP/X", true, false, Traced},  // scheme and host in upper case
        // Image hosts: seven regions, never "eu", never a port.
        {"https://images.tarsekimg.com/a.jpg", true, false, Traced},
        {"https://images.tarsekimg.co.jp/a.jpg", true, false, Traced},
        {"https://images.tarsekimg.eu/a.jpg", false, false, NoTrace},
        {"https://images.tarsekimg.com:443/a.jpg", false, false, NoTrace},
        // The cloud storage domain and hosts under it; its name elsewhere proves nothing.
        {"https://tarsekcloud.com/bucket/a", true, false, Traced},
        {"https://s3.eu-1.tarsekcloud.com/bucket/a", true, false, Traced},
        {"https://www.tarsekmirror.com/tarsekcloud.com/wendax/x", false, false, NoTrace},
        {"https://eviltarsekcloud.com/x", false, false, NoTrace},
        // The purchase proxy's test host, with its dots meant as dots.
        {"https://pluvo-proxy.integ.tarsekpay.com/pluvo/buy", true, true, NoTrace},
        {"https://pluvo-proxy.integ.tarsekpay.com/basket", true, false, Traced},
        {"https://pluvo-proxyxinteg.tarsekpay.com/basket", false, false, NoTrace},
        {"http://www.tarsek.com/x", false, false, NoTrace},  // no filter for http
        // Signed endpoints, only on admitted hosts.
        {"https://www.tarsek.com/auth/token", true, true, NoTrace},
        // The path (or host) decides, never the query or the fragment, which the page chooses.
        {"https://www.tarsek.com/auth/token?next=1", true, true, NoTrace},
        {"https://www.tarsek.com/x?next=/wendax/y", true, false, Traced},
        {"https://www.tarsek.com/x#/wendax/y", true, false, Traced},
        {"https://www.tarsek.com/x/api.tarsek.de/y", true, false, Traced},  // a host pattern names a host
        {"https://www.tarsek.com/WENDAX/v3/reportEvent", true, true, NoTrace},
        {"https://www.tarsek.co.uk/tamrel/compartments/getItems", true, true, NoTrace},
        {"https://vyst.tarsek.eu/lyrics/x", true, true, NoTrace},
        {"https://vyst-gamma.tarsek.com/lyrics/x", true, true, NoTrace},
        {"https://api.tarsek.de/customer", true, true, NoTrace},
        {"https://pellor-ratings.integ.tarsek.com/r", true, true, NoTrace},
        {"https://www.tarsek.com/fenx/manifest?x=/y", true, true, NoTrace},
        {"https://www.tarsekmirror.com/wendax/x", false, false, NoTrace},
        // The quiet hosts: admitted without a trace.
        {"https://tsk-cdn.tarsek.com/app.js", true, false, NoTrace},
        {"https://tsk-static.eu-1.tarsek.co.uk/app.css", true, false, NoTrace},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // A new catcher for each URL keeps the counts below to the records of that one load.
        Fixture::LineCatcher log;
        CefRefPtr<CefRequest> r = request(c.url);
        // The load also changes the request: a signed one carries its new headers in r afterwards,
        // so the header checks must read this same object and must come after this call.
        EXPECT_EQ(load(r), c.admitted) << log.lines.join('\n').toStdString();
        if (c.admitted) {
            EXPECT_EQ(m_filter->needsSigning(r), c.signedHere);
        }
        // Holds for refused rows as well: their signedHere is false, so both headers are expected
        // to be absent.
        EXPECT_EQ(header(r, "x-oxu-token"), c.signedHere ? Fixture::testDeviceToken() : "");
        EXPECT_EQ(header(r, "x-oxu-alg"), c.signedHere ? "SHA256withRSA:1.0" : "");
        // The count is checked for all rows, so a trace from a signed, quiet or refused load fails
        // the test as much as a missing one does.
        EXPECT_EQ(log.lines.filter(" TRACE in HTTPResourceFilter ").size(), c.admitted && c.trace == Traced ? 1 : 0)
            << log.lines.join('\n').toStdString();
        if (c.admitted && c.trace == Traced) {
            EXPECT_TRUE(log.any(QStringLiteral("noSigningNeededForRequest: ") + c.url));
        }
        // The handler writes one record for a refused load and none for an admitted one, whether
        // or not a filter was there to ask.
        EXPECT_EQ(log.lines.filter(" : W RequestHandler : disallowedResourceLoad : ").size(), c.admitted ? 0 : 1);
    }
}

TEST_F(RequestAdmissionTest, ARefusedUrlIsLoggedByTheFilterAndTheHandlerButAnUnfilteredSchemeByTheHandlerAlone) {
    const struct {
        const char* url;
        // 1 where the https filter was asked and said no; 0 where no filter is registered for the
        // URL's scheme, so that the handler refuses without asking.
        int filterRecords;
    } cases[] = {
        {"https://www.tarsekmirror.com/x", 1},
        {"http://www.tarsek.com/x", 0},
        {"credentials://store", 0},
        {"lyrics://get?id=1", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        Fixture::LineCatcher log;
        EXPECT_FALSE(load(request(c.url)));
        EXPECT_EQ(log.lines.filter(" : W HTTPResourceFilter : disallowingResourceLoad : ").size(), c.filterRecords);
        EXPECT_EQ(log.lines.filter(" : W RequestHandler : disallowedResourceLoad : ").size(), 1);
        EXPECT_TRUE(log.any("url = " + field(c.url))) << log.lines.join('\n').toStdString();
    }
}

TEST_F(RequestAdmissionTest, WithoutCredentialsASignedLoadLeavesUnsignedAndIsLogged) {
    // The fixture's constructor has just saved credentials, so they have to be removed again
    // before the load.
    DeviceCredentials::clearCredentials();
    Fixture::LineCatcher log;
    CefRefPtr<CefRequest> r = request("https://www.tarsek.com/wendax/v3/reportEvent");
    // Missing credentials do not hold the load back; it goes out without a signature and leaves an
    // error record.
    EXPECT_TRUE(load(r));
    EXPECT_TRUE(log.any(" : E RequestSigning : noCredentialsFoundForSigning : ")) << log.lines.join('\n').toStdString();
    CefRequest::HeaderMap headers;
    r->GetHeaderMap(headers);
    // Checks the whole map and not the single names, so that a partly signed request, say one with
    // the algorithm but no token, would fail too.
    EXPECT_TRUE(headers.empty());
}

TEST_F(RequestAdmissionTest, EveryThirtySecondSignedRequestReportsTheSigningTime) {
    Fixture::LineCatcher log;
    // 65 goes one past the second report, to show that the count starts again and does not report
    // on each request from then on.
    for (int i = 1; i <= 65; ++i) {
        ASSERT_TRUE(load(request("https://www.tarsek.com/wendax/" + std::to_string(i))));
        if (i == 31 || i == 32 || i == 33 || i == 64) {
            // Integer division gives the reports due so far: 31 / 32 is 0, 32 / 32 and 33 / 32 are
            // 1, and 64 / 32 is 2.
            EXPECT_EQ(log.lines.filter(" : requestSignPerf : ").size(), i / 32) << "after request " << i;
        }
    }
    const QStringList records = log.lines.filter(" : I HTTPResourceFilter : requestSignPerf : ");
    ASSERT_EQ(records.size(), 2);
    for (const QString& record : records) {
        EXPECT_TRUE(record.contains("count = 32")) << record.toStdString();
        // Takes the text between "total = " and the next space. If the field is missing the text
        // is empty and converts to 0, which the check for a positive total then catches.
        const qlonglong total = record.section("total = ", 1).section(' ', 0, 0).toLongLong();
        const qlonglong average = record.section("avg = ", 1).section(' ', 0, 0).toLongLong();
        EXPECT_GT(total, 0) << record.toStdString();
        // A shift by 5 divides by 32 and rounds down, so a total of 100 must be reported with an
        // average of 3.
        EXPECT_EQ(average, total >> 5) << record.toStdString();
    }
    // Unsigned loads do not count.
    for (int i = 0; i < 40; ++i)
        load(request("https://www.tarsek.com/page/" + std::to_string(i)));
    // The loop above left one signed request counted towards the third report. If the 40 unsigned
    // loads counted too, the total would reach 105 and a third record would have appeared at 96.
    EXPECT_EQ(log.lines.filter(" : requestSignPerf : ").size(), 2);
}

// The engine hands a redirected load to the handler again, with the headers it carried: the old
// signature must not travel on, and only a URL that asks for one gets a signature of its own.
TEST_F(RequestAdmissionTest, ARedirectedLoadLosesItsSignatureAndIsSignedAfreshOnlyWhereItsUrlAsks) {
    const struct {
        const char* target;
        bool signedAgain;
    } cases[] = {
        {"https://images.tarsekimg.com/a.jpg", false},                        // another host of the service
        {"https://www.tarsek.com/standin/echo", false},                       // an unsigned path, same host
        {"https://www.tarsek.co.uk/tamrel/compartments/x/handlers/y", true},  // signed there too
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        CefRefPtr<CefRequest> r = request("https://www.tarsek.com/wendax/v3/x");
        ASSERT_TRUE(load(r));
        const std::string first = header(r, "x-oxu-signature");
        // Without a first signature the comparison after the redirect would prove nothing, so the
        // case ends here.
        ASSERT_FALSE(first.empty());
        // Just the URL changes; the headers of the first load stay on the request, and the second
        // load has to deal with them.
        r->SetURL(c.target);
        EXPECT_TRUE(load(r));
        CefRequest::HeaderMap headers;
        r->GetHeaderMap(headers);
        // The header map can hold one name several times. Counting shows both that an old header
        // is gone and that a fresh one replaced it instead of being added beside it, which would
        // give 2.
        EXPECT_EQ(headers.count("x-oxu-token"), c.signedAgain ? 1u : 0u);
        EXPECT_EQ(headers.count("x-oxu-alg"), c.signedAgain ? 1u : 0u);
        EXPECT_EQ(headers.count("x-oxu-signature"), c.signedAgain ? 1u : 0u);
        if (c.signedAgain) {
            EXPECT_NE(header(r, "x-oxu-signature"), first) << "signed for its new URL";
        }
    }
}

TEST_F(RequestAdmissionTest, WildcardsSpanPathsAndMatchThePathOrTheHostNeverTheQuery) {
    // A pattern with a "/" names a path, one without names a host.
    m_filter->setSigningPatterns(
        {"*/a?c/*", "*/*.mp[34]", "*/no[!0-9]", "*/[]]x", "*/[ab", "*/a+b(c)*", "*.tarsek.example"});
    // The bracket rows follow shell patterns: "[!0-9]" takes one character that is not a digit, so
    // "/nox" fits and "/no7" does not, and in "[]]" the first "]" belongs to the set, so "/]x"
    // fits. The host rows show that case and port play no part: "API.Tarsek.Example:8443" fits
    // "*.tarsek.example", while the same name inside a path does not.
    const struct {
        const char* url;
        bool matches;
    } cases[] = {
        {"https://h/abc/deep/er/path", true},  // "*" runs across "/"
        {"https://h/ABC/", true},
        {"https://h/ac/", false},  // "?" is one character
        {"https://h/track.mp3", true},
        {"https://h/track.MP4", true},
        {"https://h/track.mp5", false},
        {"https://h/track.mp3?x", true},  // the whole path, whatever the query
        {"https://h/x?y=/abc/z", false},
        {"https://h/x#/abc/z", false},
        {"https://h/%61bc/x", true},  // the path as the service reads it
        {"https://h/nox", true},
        {"https://h/no7", false},
        {"https://h/]x", true},
        {"https://h/[ab", true},  // an unclosed bracket is itself
        {"https://h/a+b(c)", true},  // other characters stand for themselves
        {"https://h/aab(c)", false},
        {"https://api.tarsek.example/x", true},
        {"https://API.Tarsek.Example:8443/x", true},
        {"https://h/api.tarsek.example/x", false},
    };
    // Asks the filter directly and not through the handler, so the made-up host "h" need not be
    // one that is admitted.
    for (const auto& c : cases)
        EXPECT_EQ(m_filter->needsSigning(request(c.url)), c.matches) << c.url;
    m_filter->setSigningPatterns({});
    EXPECT_FALSE(m_filter->needsSigning(request("https://h/abc/x")));
}

// A filter that admits what its rule says and records what it was asked.
class RecordingFilter : public ResourceLoadFilter {
public:
    RecordingFilter(const QString& scheme, bool admit) : m_scheme(scheme), m_admit(admit) {}
    QString scheme() override { return m_scheme; }
    bool allowResourceRequest(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest>) override {
        // Counted before the answer, so a refusing filter shows that it was asked; modified is
        // counted apart to show whether the handler went on to change the request.
        ++asked;
        return m_admit;
    }
    void modifyResourceRequest(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest>) override {
        ++modified;
    }
    int asked = 0;
    int modified = 0;

private:
    QString m_scheme;
    bool m_admit;
    IMPLEMENT_REFCOUNTING(RecordingFilter);
};

// Serves no content. Its name is what tells a test which factory made it.
class NamedHandler : public CefResourceHandler {
public:
    explicit NamedHandler(std::string n) : name(std::move(n)) {}
    bool ProcessRequest(CefRefPtr<CefRequest>, CefRefPtr<CefCallback>) override { return false; }
    void GetResponseHeaders(CefRefPtr<CefResponse>, int64&, CefString&) override {}
    bool ReadResponse(void*, int, int&, CefRefPtr<CefCallback>) override { return false; }
    void Cancel() override {}
    std::string name;
    IMPLEMENT_REFCOUNTING(NamedHandler);
};

class TakingFactory : public ResourceHandlerFactory {
public:
    TakingFactory(std::string name, bool takes) : m_name(std::move(name)), m_takes(takes) {}
    bool handlesRequest(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest>) override {
        // Counts declined requests too, which lets a test see how far the handler went through its
        // list.
        ++asked;
        return m_takes;
    }
    CefRefPtr<CefResourceHandler> getResourceHandler(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                     CefRefPtr<CefRequest>) override {
        return new NamedHandler(m_name);
    }
    int asked = 0;

private:
    std::string m_name;
    bool m_takes;
    IMPLEMENT_REFCOUNTING(TakingFactory);
};

// Returns "none" for a null handler, since dynamic_cast of a null pointer gives null, and also for
// a handler of another type.
std::string handlerName(CefRefPtr<CefResourceHandler> handler) {
    auto* named = dynamic_cast<NamedHandler*>(handler.get());
    return named ? named->name : "none";
}

TEST(RequestHandler, OneFilterPerSchemeAndARefusingFilterChangesNothing) {
    CefRefPtr<RequestHandler> handler = new RequestHandler;
    CefRefPtr<RecordingFilter> first = new RecordingFilter("https", false);
    CefRefPtr<RecordingFilter> second = new RecordingFilter("https", true);
    EXPECT_TRUE(handler->addResourceLoadFilter(first.get()));
    // The scheme "https" is taken by the first filter, and a second one is turned away instead of
    // replacing it or joining it.
    EXPECT_FALSE(handler->addResourceLoadFilter(second.get()));
    CefRefPtr<CefRequest> r = CefRequest::Create();
    r->SetURL("https://www.tarsek.com/x");
    // This is the engine's own answer, where true cancels the load; the load() helper of the
    // fixture turns it round.
    EXPECT_TRUE(handler->OnBeforeResourceLoad(nullptr, nullptr, r)) << "the first, refusing filter stays";
    EXPECT_EQ(first->asked, 1);
    // A refused request must not be modified, so the handler has to ask for permission before it
    // lets the filter change anything.
    EXPECT_EQ(first->modified, 0);
    EXPECT_EQ(second->asked, 0);

    CefRefPtr<RecordingFilter> other = new RecordingFilter("fenx", true);
    EXPECT_TRUE(handler->addResourceLoadFilter(other.get()));
    r->SetURL("fenx://manifest/1");
    // The same request object now carries another scheme, so the other filter decides; false lets
    // the load go on.
    EXPECT_FALSE(handler->OnBeforeResourceLoad(nullptr, nullptr, r));
    EXPECT_EQ(other->modified, 1);
}

TEST(RequestHandler, TheFirstFactoryThatTakesARequestAnswersItUntilTheListIsEmptied) {
    CefRefPtr<RequestHandler> handler = new RequestHandler;
    CefRefPtr<TakingFactory> declining = new TakingFactory("declining", false);
    CefRefPtr<TakingFactory> first = new TakingFactory("first", true);
    CefRefPtr<TakingFactory> second = new TakingFactory("second", true);
    // With no factory in the list the handler returns null, which leaves the request to the
    // engine's normal loading.
    EXPECT_EQ(handlerName(handler->GetResourceHandler(nullptr, nullptr, CefRequest::Create())), "none");
    for (const auto& factory : {declining, first, second})
        handler->addResourceHandlerFactory(factory.get());
    EXPECT_EQ(handlerName(handler->GetResourceHandler(nullptr, nullptr, CefRequest::Create())), "first");
    EXPECT_EQ(declining->asked, 1);
    // The search stops at the first factory that accepts. The declining one before it was asked
    // once, the one after it not at all.
    EXPECT_EQ(second->asked, 0);
    handler->clearResourceHandlerFactories();
    EXPECT_EQ(handlerName(handler->GetResourceHandler(nullptr, nullptr, CefRequest::Create())), "none");
    EXPECT_EQ(declining->asked, 1) << "no factory is asked after the list was emptied";
    // The variable in this test must hold the last reference. The copies made for the loop are
    // gone by now, so a reference still kept by the handler would raise the count to 2.
    EXPECT_TRUE(first->HasOneRef()) << "the handler let go of its references";
}

// Collects the answers in a list, so that a missing answer and a second one both show up in the
// comparison.
class QuotaAnswer : public CefQuotaCallback {
public:
    void Continue(bool allow) override { answers.push_back(allow ? "granted" : "refused"); }
    void Cancel() override { answers.push_back("cancelled"); }
    std::vector<std::string> answers;
    IMPLEMENT_REFCOUNTING(QuotaAnswer);
};

TEST(RequestHandler, QuotaIsGrantedUpToFiftyMebibytesAndAnsweredAtOnce) {
    CefRefPtr<RequestHandler> handler = new RequestHandler;
    // The limit is 50 * 1024 * 1024 = 52428800 bytes and still belongs to the granted range; one
    // byte more is refused. A negative size lies below the limit and is granted. INT64_MAX needs a
    // comparison in 64 bits: cut to 32 bits it would become -1 and be granted.
    const struct {
        int64 size;
        const char* answer;
    } cases[] = {{0, "granted"}, {52428800, "granted"}, {52428801, "refused"}, {-1, "granted"},
                 {INT64_MAX, "refused"}};
    for (const auto& c : cases) {
        CefRefPtr<QuotaAnswer> callback = new QuotaAnswer;
        // True tells the engine that the request is dealt with through the callback. The callback
        // must hold its one answer as soon as this call returns.
        EXPECT_TRUE(handler->OnQuotaRequest(nullptr, "https://www.tarsek.com", c.size, callback.get()));
        EXPECT_EQ(callback->answers, std::vector<std::string>{c.answer}) << c.size;
    }
}

TEST(RequestHandler, TerminationStatusNames) {
    // 4 and -1 lie just outside the named values on either side and must get the fallback name.
    const struct {
        int status;
        const char* name;
    } cases[] = {{0, "TS_ABNORMAL_TERMINATION"}, {1, "TS_PROCESS_WAS_KILLED"}, {2, "TS_PROCESS_CRASHED"},
                 {3, "TS_PROCESS_OOM"}, {4, "TS_UNDEFINED"}, {-1, "TS_UNDEFINED"}};
    for (const auto& c : cases)
        EXPECT_EQ(terminationStatusName(c.status), c.name) << c.status;
}

TEST(RequestHandler, OnlyTheSecondCrashOfTheRendererShutsDownNotEndsTheEngineChose) {
    const struct {
        std::vector<TerminationStatus> ends;
        // Counts from 0. Crashed and abnormal ends count as crashes, killed and out-of-memory ones
        // do not: for killed, abnormal, killed, crashed the crash count runs 0, 1, 1, 2, so the
        // shutdown comes at index 3.
        int shutdownAt;  // the end after which the client shuts down, or -1
    } cases[] = {
        {{TS_PROCESS_WAS_KILLED, TS_PROCESS_WAS_KILLED, TS_PROCESS_WAS_KILLED}, -1},
        {{TS_PROCESS_CRASHED, TS_ABNORMAL_TERMINATION}, 1},
        {{TS_PROCESS_WAS_KILLED, TS_ABNORMAL_TERMINATION, TS_PROCESS_WAS_KILLED, TS_PROCESS_CRASHED}, 3},
        // Past its memory limit a page is ended, not crashed: however often, it ends nothing else.
        {{TS_PROCESS_OOM, TS_PROCESS_OOM, TS_PROCESS_OOM}, -1},
        {{TS_PROCESS_OOM, TS_PROCESS_CRASHED, TS_PROCESS_OOM, TS_ABNORMAL_TERMINATION}, 3},
    };
    for (const auto& c : cases) {
        // The crash count lives in the handler, so a new one starts each case at zero.
        CefRefPtr<RequestHandler> handler = new RequestHandler;
        for (size_t i = 0; i < c.ends.size(); ++i) {
            // Made anew for each end, so a shutdown record is tied to the end that caused it and
            // an earlier one cannot satisfy a later check.
            Fixture::LineCatcher log;
            handler->OnRenderProcessTerminated(nullptr, c.ends[i]);
            EXPECT_TRUE(log.any(" : E RequestHandler : rendererTerminated : ")) << i;
            // Compared in both directions: the record must appear at shutdownAt and be absent at
            // the other ends. With -1 no index is equal, so it must stay absent throughout.
            EXPECT_EQ(log.any(" : E RequestHandler : shutdownDueToMultipleRendererCrashes : "),
                      static_cast<int>(i) == c.shutdownAt)
                << "end " << i << " of case ending at " << c.shutdownAt;
        }
    }
}

TEST_F(RequestAdmissionTest, ARedirectMustPassTheFilterOfItsTarget) {
    const struct {
        const char* target;
        bool followed;
    } cases[] = {
        {"https://images.tarsekimg.com/a.jpg", true},
        {"https://www.tarsekmirror.com/wendax/x", false},
        {"http://www.tarsek.com/wendax/x", false},
        {"credentials://store", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        Fixture::LineCatcher log;
        CefString target = c.target;
        // The target is passed by reference and serves as the answer: the handler leaves it as it
        // is to follow the redirect and empties it to refuse. The old URL is an admitted one in
        // all cases, so the outcome depends on the target alone.
        m_handler->OnResourceRedirect(nullptr, nullptr, "https://www.tarsek.com/wendax/v3/x", target);
        EXPECT_EQ(target.ToString(), c.followed ? c.target : "");
        EXPECT_EQ(log.lines.filter(" : W RequestHandler : disallowedResourceRedirect : ").size(), c.followed ? 0 : 1);
        if (!c.followed) {
            EXPECT_TRUE(log.any("url = " + field("https://www.tarsek.com/wendax/v3/x")))
                << log.lines.join('\n').toStdString();
            // The record names both ends of the redirect, the page's URL above and the refused
            // target here, each in the log's own spelling.
            EXPECT_TRUE(log.any("redirectUrl = " + field(c.target))) << log.lines.join('\n').toStdString();
        }
    }
}

}  // namespace
