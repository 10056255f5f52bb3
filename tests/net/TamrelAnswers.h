#pragma once
// What a compartment client's tests against the stand-in look at: the request ids its answers
// named, in order, and the calls the stand-in's compartments received.
// Thread: answers arrive on an engine thread; the test reads them on its own.

#include <QJsonArray>
#include <QJsonDocument>

#include <mutex>
#include <string>
#include <vector>

#include "net/ServiceFixture.h"
#include "net/TamrelResponseClient.h"

namespace NetTest {

class AnsweredIds : public Vorlyn::TamrelResponseClient {
public:
    void OnTamrelResponse(const std::wstring& requestId, rapidjson::Document&, Vorlyn::HTTPStatus::Code, int) override {
        add(requestId);
    }
    void OnTamrelError(const std::wstring& requestId, rapidjson::Document&, cef_errorcode_t,
                       Vorlyn::HTTPStatus::Code) override {
        add(requestId);
    }
    std::vector<std::wstring> ids() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_ids;
    }

private:
    void add(const std::wstring& id) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ids.push_back(id);
    }
    std::mutex m_mutex;
    std::vector<std::wstring> m_ids;
    IMPLEMENT_REFCOUNTING(AnsweredIds);
};

// Every call the compartments received: {"compartment", "operation", "body"}, in order.
inline QJsonArray receivedTamrelCalls() {
    return QJsonDocument::fromJson(QByteArray::fromStdString(standinGet("/standin/received/tamrel"))).array();
}

}  // namespace NetTest
