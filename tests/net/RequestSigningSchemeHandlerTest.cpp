// The "reqsign" handler's side that needs no network: handing out the relayed body, the mime
// type left to the engine, and a request that cannot be sent.
#include <gtest/gtest.h>

#include "Util/TempHomeAndLogLines.h"
#include "net/RequestSigningSchemeHandler.h"
#include "support/CountingCallback.h"

using namespace Vorlyn;
using TestSupport::CountingCallback;

namespace {

// Drives the handler directly, in the place of the engine and the URL request: bytes go in through
// OnDownloadData, then GetResponseHeaders reports how many are held and ReadResponse hands them
// out until it returns false. The length is asked for after the last piece is in, because it
// counts what has arrived by then. The other tests cover a request that cannot start and a body
// that outgrows kMaxRelayedBytes.
TEST(RequestSigningSchemeHandler, HandsTheBodyOutInPiecesAndEndsAfterTheLastByte) {
    CefRefPtr<RequestSigningSchemeHandler> handler = new RequestSigningSchemeHandler(L"reqsign", L"https");
    handler->OnDownloadData(nullptr, "abcdef", 6);
    handler->OnDownloadData(nullptr, "ghij", 4);
    CefRefPtr<CefResponse> response = CefResponse::Create();
    response->SetMimeType("text/x-engine-default");
    int64 length = -1;
    CefString redirect;
    handler->GetResponseHeaders(response, length, redirect);
    EXPECT_EQ(length, 10);
    EXPECT_EQ(response->GetMimeType().ToString(), "text/x-engine-default") << "an empty mime type is left to the engine";
    EXPECT_TRUE(redirect.empty());

    std::string read;
    // Ten bytes through a four-byte buffer come out as abcd, efgh and ij; the fourth call finds
    // nothing left, and its zero with a false result ends the body.
    const int pieces[] = {4, 4, 2, 0};
    for (int expected : pieces) {
        char buffer[4];
        int got = -1;
        const bool more = handler->ReadResponse(buffer, sizeof buffer, got, new CountingCallback);
        EXPECT_EQ(got, expected);
        EXPECT_EQ(more, expected > 0);
        // A count left at -1 would turn into a huge size_t, so it is clamped to zero.
        read.append(buffer, static_cast<size_t>(std::max(got, 0)));
    }
    EXPECT_EQ(read, "abcdefghij");
}

TEST(RequestSigningSchemeHandler, ARequestTheEngineWillNotSendFailsAtOnce) {
    Fixture::LineCatcher log;
    CefRefPtr<RequestSigningSchemeHandler> handler = new RequestSigningSchemeHandler(L"reqsign", L"https");
    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->SetURL("reqsign://www.tarsek.com/tamrel/echo");
    CefRefPtr<CountingCallback> callback = new CountingCallback;
    // Off the engine's threads no URL request can be made: nothing would ever answer.
    EXPECT_FALSE(handler->ProcessRequest(request, callback));
    EXPECT_EQ(callback->continued, 0);
    EXPECT_TRUE(log.any(" : W AuthSchemeHandler : noUrlRequestOrCallbackForCustomScheme : "));
}

TEST(RequestSigningSchemeHandler, AnAnswerPastTheBoundIsDroppedAsItArrivesWithOneLine) {
    Fixture::LineCatcher log;
    CefRefPtr<RequestSigningSchemeHandler> handler = new RequestSigningSchemeHandler(L"reqsign", L"https");
    const std::string piece(1024 * 1024, 'x');
    // The loop runs four pieces past the bound, so more data arrives after the refusal; it must
    // neither be held nor logged again.
    for (size_t sent = 0; sent <= RequestSigningSchemeHandler::kMaxRelayedBytes + 4 * piece.size(); sent += piece.size())
        handler->OnDownloadData(nullptr, piece.data(), piece.size());
    CefRefPtr<CefResponse> response = CefResponse::Create();
    int64 length = -1;
    CefString redirect;
    handler->GetResponseHeaders(response, length, redirect);
    EXPECT_EQ(length, 0) << "nothing of the refused answer is held";
    EXPECT_EQ(log.lines.filter(" : E AuthSchemeHandler : relayedAnswerTooLarge : ").size(), 1);
}

}  // namespace
