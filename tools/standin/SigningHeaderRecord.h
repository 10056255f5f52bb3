#pragma once
// Where the client's signing headers went: every request that arrives with a header whose name
// begins "x-oxu-" (any path, any host the stand-in answers for) is recorded before it is routed,
// so a test can check that the device token and signatures reached the service's own hosts only.
//   GET /standin/received/oxu     a JSON array of {"host", "method", "path", "headers"}: the Host
//                                 the request named and its "x-oxu-" header names, lower case
// Thread: records are made on the server's worker threads under one lock.

#include <QJsonArray>

#include <mutex>

#include "Endpoint.h"

namespace Standin {

class SigningHeaderRecord : public Endpoint {
public:
    void install(httplib::Server& server) override;

private:
    void record(const httplib::Request& request);

    std::mutex m_mutex;
    QJsonArray m_received;
};

}  // namespace Standin
