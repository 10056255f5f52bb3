#pragma once
// The page's lyrics module, "LyricsAPI" on "Native". Each "getLyrics" becomes one request to the
// program's "lyrics" scheme (LyricsRequester.h), whose answer is read here and handed to the page's
// callback once per track it names, as (vuno, marketplace id, the track's lyrics JSON); a failed
// request gives one call per requested track with the failure's return data. "removeLyrics"
// removes tracks from the browser's lyrics cache and answers nobody. Requests in flight are kept
// by request id; when the module goes they are cancelled, so no completion reaches it.
// Records: component "Lyrics".
// Thread: the renderer thread (TID_RENDERER); no lock.

#include <map>
#include <string>

#include "binding/Callback.h"
#include "binding/NativeApiObject.h"
#include "content/LyricsRequester.h"

namespace Vorlyn {
namespace Api {

class Lyrics : public NativeApiObject {
public:
    struct PendingRequest {
        CefRefPtr<LyricsRequester> requester;
        CefRefPtr<JS::Callback> callback;  // null for removals
        CefRefPtr<CefV8Context> context;   // where the callback's arguments are made
    };

    // A new module, not yet referenced.
    static Lyrics* create();

    Lyrics();
    ~Lyrics() override;

    // A new page object of this module, and its script object.
    CefRefPtr<CefV8Value> createJSObject(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                         CefRefPtr<CefV8Context> context) override;

    // Starts a lyrics request for the page value; `callback` gets the answer.
    void getLyrics(CefRefPtr<CefV8Value> value, CefRefPtr<JS::Callback> callback);
    // Starts a removal of the page value's tracks from the lyrics cache.
    void removeLyrics(CefRefPtr<CefV8Value> value);

    // The completion of every requester: the pending request of `requestId` is answered and
    // dropped; an unknown id is logged ("noLyricsRequestFound").
    void handleCompletedLyricsRequest(const std::wstring& answer, const std::wstring& requestId);
    // Calls `callback` once per entry of the answer, inside `context`.
    static void callBackLyricsResponse(const std::wstring& answer, CefRefPtr<JS::Callback> callback,
                                       CefRefPtr<CefV8Context> context);

    // Requests still in flight.
    size_t pendingCount() const { return m_pendingRequests.size(); }

private:
    void startRequest(CefRefPtr<CefV8Value> value, bool remove, CefRefPtr<JS::Callback> callback);
    // "vorlynN" followed by a new UUID.
    static std::wstring makeRequestId();

    std::map<std::wstring, PendingRequest> m_pendingRequests;
};

}  // namespace Api
}  // namespace Vorlyn
