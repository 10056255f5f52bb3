#pragma once
// What the client's request filter lets through, seen from the service's side, on every host the
// stand-in answers for (the service's own and one outside the service, www.tarsekmirror.com):
//   GET /standin/echo, GET /wendax/standin/echo      {"host": <Host>, "headers": [<names>]}, the
//                                                    request's header names in lower case, sorted
//                                                    (the second path is one the client signs)
//   GET /wendax/standin/redirect-outside             302 to the outside host's
//                                                    /standin/outside/wendax/echo
//   GET /wendax/standin/redirect-admitted            302 to the image host's /standin/echo, a host
//                                                    of the service whose path is not signed
//   GET /wendax/standin/redirect-unsigned            302 to /standin/echo on the same host
//   POST /wendax/standin/redirect-signed             307 to /tamrel/compartments/standin/handlers/
//                                                    echo on the en_GB store host (www.tarsek.co.uk),
//                                                    signed and checked there: a signature made for
//                                                    the first URL fails
//   GET /standin/outside/...                         the same echo; a client that follows the
//                                                    redirect above shows up here
//   GET /standin/redirect?to=<URL>                   302 to that URL, whatever its scheme or host:
//                                                    a page's navigation the service sends on
// Thread: handlers on the server's worker threads; nothing is kept between requests.

#include "Endpoint.h"

namespace Standin {

class RequestEcho : public Endpoint {
public:
    // The host outside the service that the stand-in answers for as well.
    static const char kOutsideHost[];

    void install(httplib::Server& server) override;
};

}  // namespace Standin
