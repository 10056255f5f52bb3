#pragma once
// Answers a test scripts in the request's URL, for the client's request layer: the n-th request
// to /standin/scripted/<name> gets the n-th "answer" query value (the last one repeats), each
// "<status>[@<delay ms>][:<body>]", "cut" (the status line and headers of a 100-byte body, then
// the connection closes) or "csv[:<options>]" (a remote library listing, LibraryListing.h).
// GET /standin/hits/<name> tells how many requests <name> has had.
// Thread: handlers on the server's worker threads; the counts behind one lock.

#include <map>
#include <mutex>
#include <string>

#include "Endpoint.h"

namespace Standin {

class ScriptedAnswers : public Endpoint {
public:
    void install(httplib::Server& server) override;

private:
    void answer(const httplib::Request& request, httplib::Response& response);
    // The number of the request to `name` that arrives now, from 1 up.
    int countHit(const std::string& name);
    int hits(const std::string& name);

    std::mutex m_mutex;
    std::map<std::string, int> m_hits;
};

}  // namespace Standin
