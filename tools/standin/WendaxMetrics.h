#pragma once
// The cloud library service's two metric operations, POST /wendax/v3/reportClientActions and
// POST /wendax/v3/reportEvent. Each checks the signature, the fixed headers the client sends with
// them, the request id ("x-kelq-RequestId": "vorlynN" and a UUID) and "Content-Length", and reads
// the body as JSON: a request that fails a check gets 400 with the reason; one that passes is
// recorded and gets 200 "{}", or what a test scripted under "wendax-<action or event name>"
// (ScriptedAnswers). GET /standin/received/wendax gives the records so far as a JSON array of
// {"operation", "requestId", "body"}, the body as parsed.
// Thread: handlers on the server's worker threads; the records behind one lock.

#include <QJsonArray>

#include <mutex>
#include <string>

#include "Endpoint.h"

namespace Standin {

class WendaxMetrics : public Endpoint {
public:
    void install(httplib::Server& server) override;

private:
    void receive(const std::string& operation, const httplib::Request& request, httplib::Response& response);

    std::mutex m_mutex;
    QJsonArray m_received;
};

}  // namespace Standin
