#pragma once
// A response client for an owner that the client's references must not keep alive (an object
// held as a member of another, or one whose client would otherwise hold it in a cycle): the
// client holds the relay, the relay passes each answer to the owner, and the owner detaches it
// from its destructor, after which answers are dropped.
// Thread: the thread of the answers, which is the owner's (see Tamrel).

#include "net/TamrelResponseClient.h"

namespace Vorlyn {

class TamrelResponseRelay : public TamrelResponseClient {
public:
    explicit TamrelResponseRelay(TamrelResponseClient* owner) : m_owner(owner) {}

    void detach() { m_owner = nullptr; }

    void OnTamrelResponse(const std::wstring& requestId, rapidjson::Document& document, HTTPStatus::Code httpStatus,
                          int ttl) override {
        if (m_owner)
            m_owner->OnTamrelResponse(requestId, document, httpStatus, ttl);
    }
    void OnTamrelError(const std::wstring& requestId, rapidjson::Document& document, cef_errorcode_t errorCode,
                       HTTPStatus::Code httpStatus) override {
        if (m_owner)
            m_owner->OnTamrelError(requestId, document, errorCode, httpStatus);
    }

private:
    TamrelResponseClient* m_owner;

    IMPLEMENT_REFCOUNTING(TamrelResponseRelay);
};

}  // namespace Vorlyn
