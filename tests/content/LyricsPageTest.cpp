// The "LyricsAPI" module as the page meets it in a script context of this process: the argument
// checks of its two functions, and how an answer is handed to the page's callback, once per track
// it names (each call is logged as "successfulLyricsResponse" just before it is made; the calls
// themselves run on the renderer thread, which only the end-to-end test has). Off the engine's
// threads no request can be made, so every request the page starts here fails at once, which
// the page hears as one failure call per requested track.
#include <gtest/gtest.h>

#include <string>

#include "Util/src/StringImpl.h"
#include "content/Lyrics.h"
#include "content/LyricsRequester.h"
#include "ipc/CustomerInfo.h"
#include "ipc/Internationalization.h"
#include "support/PageScriptFixture.h"
#include "support/RecordCatcher.h"

using namespace Vorlyn;

namespace {

// The calls handed to the page's callbacks, "vuno|marketplace id|size of the lyrics JSON".
std::string calls(const TestSupport::RecordCatcher& records) {
    std::string text;
    for (const auto& call : records.events("successfulLyricsResponse")) {
        const QVariantMap& fields = call.metadata();
        text += (text.empty() ? "" : ";") + fields.value("vuno").toString().toStdString() + "|" +
                fields.value("marketplace").toString().toStdString() + "|" + fields.value("lyricsSize").toString().toStdString();
    }
    return text;
}

class LyricsPage : public Fixture::PageScriptTest {
protected:
    void SetUp() override {
        PageScriptTest::SetUp();
        Internationalization::instance().changeDomain(L"www.tarsek.com");
        CustomerInfo::instance().setCustomerInfo("C1", "M1", "D1", false, false, 0);
        m_lyrics = Api::Lyrics::create();
        bind("lyrics", m_lyrics.get());
        ASSERT_EQ(run("function note() {} function other() {} 'ok'"), "ok");
    }
    void TearDown() override {
        m_lyrics = nullptr;
        PageScriptTest::TearDown();
    }

    CefRefPtr<Api::Lyrics> m_lyrics;
};

TEST_F(LyricsPage, RefusesCallsWithoutTheirArguments) {
    const struct {
        const char* call;
        const char* result;
    } cases[] = {
        {"lyrics.getLyrics([])", "threw: Uncaught Error: incorrectGetLyricsArguments"},
        {"lyrics.getLyrics('A', note)", "threw: Uncaught Error: incorrectGetLyricsArguments"},
        {"lyrics.getLyrics([], 'note')", "threw: Uncaught Error: incorrectGetLyricsArguments"},
        {"lyrics.getLyrics(null, note)", "threw: Uncaught Error: incorrectGetLyricsArguments"},
        {"String(lyrics.getLyrics([], note))", "true"},
        {"String(lyrics.getLyrics({trackVunosAndMarketplaceList: []}, note, 'ignored'))", "true"},
        {"lyrics.removeLyrics()", "threw: Uncaught Error: incorrectRemoveLyricsArguments"},
        {"lyrics.removeLyrics({trackVunosAndMarketplaceList: []})", "threw: Uncaught Error: incorrectRemoveLyricsArguments"},
        {"String(lyrics.removeLyrics([], 'ignored'))", "true"},
    };
    for (const auto& c : cases) {
        TestSupport::RecordCatcher records;
        EXPECT_EQ(run(c.call), c.result) << c.call;
        const std::string thrown = "threw: Uncaught Error: ";
        if (std::string(c.result).rfind(thrown, 0) == 0) {
            const std::string refusal = std::string(c.result).substr(thrown.size());
            const auto logged = records.events(QString::fromStdString(refusal));
            ASSERT_EQ(logged.size(), 1u) << c.call;
            EXPECT_EQ(logged[0].level(), 4);
            EXPECT_EQ(logged[0].component(), "LyricsJSObject");
        }
    }
    // The empty lists were asked and answered (with no track, no call); nothing is left pending.
    EXPECT_EQ(m_lyrics->pendingCount(), 0u);
}

TEST_F(LyricsPage, AFailedRequestCallsBackOncePerRequestedTrack) {
    TestSupport::RecordCatcher records;
    ASSERT_EQ(run("String(lyrics.getLyrics([{vuno: 'A', marketplaceId: 'M'}, {vuno: 'B', marketplaceId: 'N'}], note)) + "
                  "String(lyrics.getLyrics({trackVunosAndMarketplaceList: [{vuno: 'C', marketplaceId: 'M'}]}, other))"),
              "truetrue");
    // Each with the empty JSON string, two characters, as its lyrics.
    EXPECT_EQ(calls(records), "A|M|2;B|N|2;C|M|2");
    EXPECT_EQ(records.events("LyricsRequestNotStarted").size(), 2u);
    EXPECT_EQ(m_lyrics->pendingCount(), 0u);
}

TEST_F(LyricsPage, AnAnswerReachesThePageOncePerTrackItNames) {
    CefRefPtr<CefV8Value> note;
    CefRefPtr<CefV8Exception> exception;
    ASSERT_TRUE(m_context->Eval("note", note, exception));
    const struct {
        const char* answer;
        const char* calls;
    } cases[] = {
        {R"({"lyricsResponseList":[]})", ""},
        // A track named twice is called twice; the lyrics JSON is the whole element.
        {R"({"lyricsResponseList":[{"vuno":"A","marketplaceId":"M","l":1},{"trackVunoAndMarketplace":{"vuno":"B","marketplaceId":"M"}},{"vuno":"A","marketplaceId":"M","l":2}]})",
         "A|M|38;B|M|60;A|M|38"},
        {R"({"VYST-FAILURE":[{"vuno": "A", "marketplaceId": "M"}],"vystReturnData": {"e":1}})", "A|M|7"},
        {"RapidJsonException", ""},
    };
    for (const auto& c : cases) {
        TestSupport::RecordCatcher records;
        Api::Lyrics::callBackLyricsResponse(Foundation::wideFromUtf8(c.answer), new JS::Callback(note), m_context);
        EXPECT_EQ(calls(records), c.calls) << c.answer;
    }
}

TEST_F(LyricsPage, ACompletionForNoPendingRequestIsLoggedAndDropped) {
    TestSupport::RecordCatcher records;
    m_lyrics->handleCompletedLyricsRequest(L"{\"lyricsResponseList\":[]}", L"vorlynNunknown");
    const auto logged = records.events("noLyricsRequestFound");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].metadata().value("requestId").toString(), "vorlynNunknown");
    EXPECT_TRUE(records.events("successfulLyricsResponse").empty());
}

// A finished URL request as the engine hands it to its client.
class FinishedRequest : public CefURLRequest {
public:
    FinishedRequest(Status status, int httpStatus) : m_status(status) {
        if (httpStatus) {
            m_response = CefResponse::Create();
            m_response->SetStatus(httpStatus);
        }
    }
    CefRefPtr<CefRequest> GetRequest() override { return nullptr; }
    CefRefPtr<CefURLRequestClient> GetClient() override { return nullptr; }
    Status GetRequestStatus() override { return m_status; }
    ErrorCode GetRequestError() override { return ERR_NONE; }
    CefRefPtr<CefResponse> GetResponse() override { return m_response; }
    void Cancel() override {}

private:
    Status m_status;
    CefRefPtr<CefResponse> m_response;
    IMPLEMENT_REFCOUNTING(FinishedRequest);
};

TEST_F(LyricsPage, TheRequesterDecodesTheWholeBodyOnceAndCompletesOnlyWhenNotCancelled) {
    CefRefPtr<CefV8Value> tracks;
    CefRefPtr<CefV8Exception> exception;
    ASSERT_TRUE(m_context->Eval("[{vuno: 'A', marketplaceId: 'M'}]", tracks, exception));
    // "\u00f8" and a note of four bytes, each split between two blocks.
    const std::string body = "{\"lyricsResponseList\":[{\"vuno\":\"A\",\"marketplaceId\":\"M\",\"l\":\"\xc3\xb8\xf0\x9f\x8e\xb5\"}]}";
    const size_t cuts[] = {body.find('\xc3') + 1, body.find('\xf0') + 2};
    const struct {
        CefURLRequest::Status status;
        int httpStatus;
        bool cancel;
        const char* answer;  // null: no completion
    } cases[] = {
        {UR_SUCCESS, 200, false, nullptr},  // the body, checked below
        {UR_SUCCESS, 500, false, "{\"VYST-FAILURE\":[{\"vuno\": \"A\", \"marketplaceId\": \"M\"}],\"vystReturnData\": "},
        {UR_FAILED, 0, false, "{\"VYST-FAILURE\":[{\"vuno\": \"A\", \"marketplaceId\": \"M\"}],\"vystReturnData\": "},
        {UR_SUCCESS, 200, true, nullptr},
    };
    for (const auto& c : cases) {
        int completions = 0;
        std::wstring answer;
        std::wstring id;
        CefRefPtr<LyricsRequester> requester =
            new LyricsRequester(tracks, false, L"vorlynN-r", [&](const std::wstring& text, const std::wstring& requestId) {
                ++completions;
                answer = text;
                id = requestId;
            });
        requester->OnDownloadData(nullptr, body.data(), cuts[0]);
        requester->OnDownloadData(nullptr, body.data() + cuts[0], cuts[1] - cuts[0]);
        requester->OnDownloadData(nullptr, body.data() + cuts[1], body.size() - cuts[1]);
        if (c.cancel)
            requester->cancel();
        requester->OnRequestComplete(new FinishedRequest(c.status, c.httpStatus));
        requester->OnRequestComplete(new FinishedRequest(c.status, c.httpStatus));
        EXPECT_EQ(completions, c.cancel ? 0 : 1) << "once, and never after a cancel";
        if (c.cancel)
            continue;
        EXPECT_EQ(id, L"vorlynN-r");
        const std::string text = Foundation::utf8FromWide(answer);
        if (c.answer) {
            EXPECT_EQ(text, c.answer + body + "}");
        } else {
            EXPECT_EQ(text, body);
        }
    }
}

}  // namespace
