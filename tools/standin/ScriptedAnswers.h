#pragma once
// Answers a test scripts in the request's URL, for the client's request layer: the n-th request
// to /standin/scripted/<name> gets the n-th "answer" query value (the last one repeats), each
// "<status>[@<delay ms>][:<body>]" or "cut" (the status line and headers of a 100-byte body, then
// the connection closes), or "<status>[@<delay ms>]~<named body>[,<option>]..." with a body that
// another endpoint registered (HLS segments and playlists) and the header "X-Qel-Dz-Id"
// "<name>-<n>"; options: "cut" (half the declared body, then the connection closes), "slow<ms>"
// (the body in ten pieces spread over that time), "junk" (garbage before the body), "expire" (the
// header "X-Vorlyn-Expire"). GET /standin/hits/<name> tells how many requests <name> has had.
// Thread: handlers on the server's worker threads; the counts behind one lock.

#include <map>
#include <mutex>
#include <string>

#include "Endpoint.h"

namespace Standin {

class ScriptedAnswers : public Endpoint {
public:
    void install(httplib::Server& server) override;
    // Before the server listens.
    void addBody(const std::string& name, const std::string& bytes, const std::string& contentType);

private:
    struct Body {
        std::string bytes;
        std::string contentType;
    };

    void answer(const httplib::Request& request, httplib::Response& response);
    void answerWithBody(const std::string& script, const std::string& label, httplib::Response& response);
    // The number of the request to `name` that arrives now, from 1 up.
    int countHit(const std::string& name);
    int hits(const std::string& name);

    std::mutex m_mutex;
    std::map<std::string, int> m_hits;
    std::map<std::string, Body> m_bodies;  // fixed once the server listens
};

}  // namespace Standin
