/*
 * Turns each page call into a requester, filed in a map under a fresh id, and routes the
 * requester's answer back by that id. Fetches and removals share one start path and differ in the
 * remove flag and in the callback, which is null for a removal. On completion the entry leaves the
 * map, the answer is parsed, and the page's function is called once per entry inside the context
 * that was current when the request was made.
 */
#include "content/Lyrics.h"

#include "Util/src/LogExcerpt.h"
#include "Util/src/LogStream.h"
#include "Util/src/SignalTask.h"
#include "binding/V8ContextScope.h"
#include "content/LyricsJSObject.h"
#include "content/LyricsJsonUtil.h"

namespace Vorlyn {
namespace Api {

Lyrics::Lyrics() : NativeApiObject("LyricsAPI") {}

Lyrics::~Lyrics() {
    // The completions capture a bare `this`, so the requesters are cancelled while the module's
    // members still exist.
    for (auto& pending : m_pendingRequests)
        pending.second.requester->cancel();
    m_pendingRequests.clear();
}

Lyrics* Lyrics::create() { return new Lyrics; }

CefRefPtr<CefV8Value> Lyrics::createJSObject(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefV8Context>) {
    CefRefPtr<LyricsJSObject> object = new LyricsJSObject(this);
    return object->getV8Object();
}

std::wstring Lyrics::makeRequestId() { return L"vorlynN" + generateUuidString(); }

void Lyrics::getLyrics(CefRefPtr<CefV8Value> value, CefRefPtr<JS::Callback> callback) {
    startRequest(value, false, callback);
}

void Lyrics::removeLyrics(CefRefPtr<CefV8Value> value) { startRequest(value, true, nullptr); }

void Lyrics::startRequest(CefRefPtr<CefV8Value> value, bool remove, CefRefPtr<JS::Callback> callback) {
    const std::wstring id = makeRequestId();
    // The requesters complete on this thread while the module lives (it cancels them when it
    // goes), so the completion may call it back directly.
    CefRefPtr<LyricsRequester> requester = new LyricsRequester(
        value, remove, id, [this](const std::wstring& answer, const std::wstring& requestId) {
            handleCompletedLyricsRequest(answer, requestId);
        });
    // Filed before start(), so that a completion finds its entry however early it comes; without
    // one it would only be logged. The context is taken now because this runs inside the page's
    // script call, while the completion may run with no context entered.
    m_pendingRequests[id] = PendingRequest{requester, callback, CefV8Context::GetCurrentContext()};
    requester->start();
}

void Lyrics::handleCompletedLyricsRequest(const std::wstring& answer, const std::wstring& requestId) {
    const auto found = m_pendingRequests.find(requestId);
    if (found == m_pendingRequests.end()) {
        VORLYN_LOG(Logging::Error, "Lyrics")
            .setEventName(QStringLiteral("noLyricsRequestFound"))
            .addMetadata(QStringLiteral("lyrics"), logExcerpt(QString::fromStdWString(answer)))
            .addMetadata(QStringLiteral("requestId"), logExcerpt(QString::fromStdWString(requestId)));
        return;
    }
    // Taken out first: the page's callback may start further requests.
    const PendingRequest pending = found->second;
    // `pending` is a copy whose references keep the requester and the callback alive until this
    // method returns, though the map has let go of them.
    m_pendingRequests.erase(found);
    if (pending.callback)
        callBackLyricsResponse(answer, pending.callback, pending.context);
}

void Lyrics::callBackLyricsResponse(const std::wstring& answer, CefRefPtr<JS::Callback> callback,
                                    CefRefPtr<CefV8Context> context) {
    const std::vector<LyricsEntry> entries = LyricsJsonUtil::getLyricsEntriesFromResponse(answer);
    // An answer without one usable entry, such as text that does not parse, ends here without a
    // call to the page.
    if (entries.empty())
        return;
    // Script values are made only inside a live context. The page's context went away: the
    // callback, whose context it is, calls nothing and logs that.
    if (!context || !context->IsValid()) {
        callback->execute({});
        return;
    }
    JS::V8ContextScope scope(context);
    for (const LyricsEntry& entry : entries) {
        VORLYN_LOG(Logging::Info, "Lyrics")
            .setEventName(QStringLiteral("successfulLyricsResponse"))
            .addMetadata(QStringLiteral("lyricsSize"), QString::fromStdWString(entry.lyricsJson).size())
            .addMetadata(QStringLiteral("marketplace"), logExcerpt(QString::fromStdWString(entry.marketplaceId)))
            .addMetadata(QStringLiteral("vuno"), logExcerpt(QString::fromStdWString(entry.vuno)));
        callback->execute({CefV8Value::CreateString(entry.vuno), CefV8Value::CreateString(entry.marketplaceId),
                           CefV8Value::CreateString(entry.lyricsJson)});
    }
}

}  // namespace Api
}  // namespace Vorlyn
