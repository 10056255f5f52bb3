#pragma once
// What the client's cookie store sends, seen from the service's side, on every host the stand-in
// answers for:
//   GET /standin/cookies   {"header": <the Cookie header as received>, "cookies": {<name>: <value>}}
//                          (no Cookie header: "" and {}); the header's bytes are read as UTF-8, so
//                          a value the client sent as UTF-8 comes back as the same characters
// Thread: handlers on the server's worker threads; nothing is kept between requests.

#include "Endpoint.h"

namespace Standin {

class CookieEcho : public Endpoint {
public:
    void install(httplib::Server& server) override;
};

}  // namespace Standin
