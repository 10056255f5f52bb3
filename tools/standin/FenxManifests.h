#pragma once
// The stream-manifest service: POST <endpoint path>/getHLSManifest ("/fenx/getHLSManifest", or
// under whatever path the client's "setEndpoint" chose), after the signature check. It checks the
// JSON request headers (one each: "Content-Encoding", "Content-Type", "Accept", and the operation's
// "X-Qel-Target") and that the body is the manifest request's JSON object; a request that fails a
// check gets 400 with the reason. A test scripts the answers for a content id under the name
// "fenx-<contentId>" (ScriptedAnswers: statuses, error shapes); otherwise it answers 200 with
// {"bitRateManifestPayloadMap": {"<bitRate>": {"manifest": "<playlist>"}}}, the playlist of the
// stand-in's HLS tone on the host asked. GET /standin/received/fenx gives the requests that passed
// the checks as a JSON array of {"target", "body"}, the body as parsed.
// Thread: handlers on the server's worker threads; the records behind one lock.

#include <QJsonArray>

#include <mutex>

#include "Endpoint.h"

namespace Standin {

class FenxManifests : public Endpoint {
public:
    void install(httplib::Server& server) override;

private:
    void answer(const httplib::Request& request, httplib::Response& response);

    std::mutex m_mutex;
    QJsonArray m_received;
};

}  // namespace Standin
