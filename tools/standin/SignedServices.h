#pragma once
// The service's protected paths ("/tamrel/", "/wendax/", "/fenx/", "/auth/token"): every route
// there first lets admit() check the request's device signature (SignatureCheck.h); a request that
// fails gets 403 with the reason and goes no further. (A check before routing would not see the
// body, which the server reads only for the route.) Every check is recorded.
// It answers two of the paths itself:
// - POST /auth/token, the token exchange: the body must be the exchange's JSON object whose
//   "source_token" is the request's device token; 200 with a small JSON token reply, else 400.
// - GET or POST /tamrel/echo[?status=<code>]: answers <code> (200 by default) with a JSON object
//   of what it received ("method", "target", "body") and the header "X-Standin-Echo".
// GET /standin/received/signed gives the checks so far as a JSON array of
// {"method", "target", "verdict"}, the verdict "accepted" or the reason of the refusal.
// Thread: handlers on the server's worker threads; the records behind one lock.

#include <QJsonArray>

#include <mutex>
#include <string>

#include "Endpoint.h"
#include "SignatureCheck.h"

namespace Standin {

class SignedServices : public Endpoint {
public:
    explicit SignedServices(const std::string& publicKeyFile) : m_check(publicKeyFile) {}
    void install(httplib::Server& server) override;

    // For the routes of protected paths: true when the request's signature holds; otherwise false
    // with 403 and the reason in `response`. The stand-in's one instance (the last installed)
    // checks and records.
    static bool admit(const httplib::Request& request, httplib::Response& response);

private:
    bool check(const httplib::Request& request, httplib::Response& response);
    static void exchangeToken(const httplib::Request& request, httplib::Response& response);
    static void echo(const httplib::Request& request, httplib::Response& response);

    const SignatureCheck m_check;
    std::mutex m_mutex;
    QJsonArray m_received;
};

}  // namespace Standin
