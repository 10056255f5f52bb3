#pragma once
// One part of the service the stand-in answers for: it installs its routes on the server. Each
// endpoint lives in a file of its own and is listed once, in Endpoints.cpp.
// Thread: install runs before the server listens; handlers run on the server's worker threads.

#include <httplib.h>

namespace Standin {

class Endpoint {
public:
    virtual ~Endpoint() = default;
    virtual void install(httplib::Server& server) = 0;
};

}  // namespace Standin
