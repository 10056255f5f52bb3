#pragma once
// The store's artist explorer: GET /gp/tonvik/explorer-artist/<contributor vuno> on any store
// host answers 200 with a JSON object naming the contributor vuno (decoded) and a biography, or
// the scripted answers of "explorer-artist" (ScriptedAnswers: status, body, headers). Every
// request's target is recorded as received (still encoded): GET /standin/received/explorer gives
// them in order as a JSON array of texts.
// Thread: handlers on the server's worker threads; the record behind one lock.

#include <QJsonArray>

#include <mutex>

#include "Endpoint.h"

namespace Standin {

class ArtistExplorer : public Endpoint {
public:
    void install(httplib::Server& server) override;

private:
    void answer(const httplib::Request& request, httplib::Response& response);

    std::mutex m_mutex;
    QJsonArray m_received;
};

}  // namespace Standin
