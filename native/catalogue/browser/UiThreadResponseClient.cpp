/*
 * Both handlers follow one path: on TID_UI they pass the caller's document straight to the target,
 * elsewhere they pack a copy and the other arguments into a closure for runOnUiThread().
 */
#include "catalogue/browser/UiThreadResponseClient.h"

#include <memory>

#include "Util/src/LogStream.h"
#include "net/CefUpdateTask.h"
#include "platform/cef/cef_task.h"

namespace Vorlyn {
namespace Nuvex {

namespace {

// A copy that outlives the caller's document, which is valid only during the call.
std::shared_ptr<rapidjson::Document> copyOf(const rapidjson::Document& document) {
    // Shared because boost::function needs a copyable closure and a rapidjson document cannot be
    // copied by construction. The copy's values are allocated by its own allocator, not the
    // source's.
    auto copy = std::make_shared<rapidjson::Document>();
    copy->CopyFrom(document, copy->GetAllocator());
    return copy;
}

}  // namespace

void runOnUiThread(const boost::function<void()>& work) {
    if (CefCurrentlyOn(TID_UI)) {
        work();
        return;
    }
    // When the post is refused the work never runs, so the target hears neither an answer nor an
    // error.
    if (!CefPostTask(TID_UI, new CefUpdateTask(work)))
        VORLYN_LOG(Logging::Error, "Nuvex_Catalog").setEventName(QStringLiteral("answerDropped"));
}

void UiThreadResponseClient::OnTamrelResponse(const std::wstring& requestId, rapidjson::Document& document,
                                              HTTPStatus::Code httpStatus, int ttl) {
    if (CefCurrentlyOn(TID_UI)) {
        m_target->OnTamrelResponse(requestId, document, httpStatus, ttl);
        return;
    }
    // The closure captures this local reference rather than `this`, so it stays valid even if the
    // wrapper is released before the task runs.
    CefRefPtr<TamrelResponseClient> target = m_target;
    std::shared_ptr<rapidjson::Document> copy = copyOf(document);
    runOnUiThread([target, copy, requestId, httpStatus, ttl] { target->OnTamrelResponse(requestId, *copy, httpStatus, ttl); });
}

void UiThreadResponseClient::OnTamrelError(const std::wstring& requestId, rapidjson::Document& document,
                                           cef_errorcode_t errorCode, HTTPStatus::Code httpStatus) {
    if (CefCurrentlyOn(TID_UI)) {
        m_target->OnTamrelError(requestId, document, errorCode, httpStatus);
        return;
    }
    CefRefPtr<TamrelResponseClient> target = m_target;
    std::shared_ptr<rapidjson::Document> copy = copyOf(document);
    runOnUiThread([target, copy, requestId, errorCode, httpStatus] {
        target->OnTamrelError(requestId, *copy, errorCode, httpStatus);
    });
}

}  // namespace Nuvex
}  // namespace Vorlyn
