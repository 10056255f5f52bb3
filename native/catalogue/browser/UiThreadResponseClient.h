#pragma once
// Brings the answers of a catalogue model's service calls to the browser's UI thread, where the
// whole catalogue model lives: an answer that arrives there is handed on at once; one that arrives
// on another thread (a retried compartment call answers on TID_IO) is copied and posted to TID_UI
// with a counted reference to the model, which handles it in posting order. A post the engine
// refuses (it is shutting down) is logged ("answerDropped") and the answer dropped.
// Thread: any; it keeps no state but its target.

#include <boost/function.hpp>

#include "net/TamrelResponseClient.h"

namespace Vorlyn {
namespace Nuvex {

// Runs `work` now on TID_UI, else posts it there.
void runOnUiThread(const boost::function<void()>& work);

class UiThreadResponseClient : public TamrelResponseClient {
public:
    explicit UiThreadResponseClient(CefRefPtr<TamrelResponseClient> target) : m_target(target) {}

    void OnTamrelResponse(const std::wstring& requestId, rapidjson::Document& document, HTTPStatus::Code httpStatus,
                          int ttl) override;
    void OnTamrelError(const std::wstring& requestId, rapidjson::Document& document, cef_errorcode_t errorCode,
                       HTTPStatus::Code httpStatus) override;

private:
    const CefRefPtr<TamrelResponseClient> m_target;

    IMPLEMENT_REFCOUNTING(UiThreadResponseClient);
};

}  // namespace Nuvex
}  // namespace Vorlyn
