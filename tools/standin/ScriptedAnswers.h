#pragma once
// Answers a test scripts in the request's URL, for the client's request layer: the n-th request
// to /standin/scripted/<name> gets the n-th "answer" query value (the last one repeats), each
// "<status>[@<delay ms>][:<body>]" or "cut" (the status line and headers of a 100-byte body, then
// the connection closes). GET /standin/hits/<name> tells how many requests <name> has had.
// Thread: handlers on the server's worker threads; the counts behind one lock.

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Endpoint.h"

namespace Standin {

class ScriptedAnswers : public Endpoint {
public:
    void install(httplib::Server& server) override;

    // For an endpoint of the service: when a test scripted `name`, answers this request to it with
    // the script's next answer and returns true; otherwise false and `response` is untouched.
    static bool play(const std::string& name, httplib::Response& response);

private:
    struct Script {
        std::vector<std::string> answers;
        std::vector<std::pair<std::string, std::string>> headers;
    };

    void answer(const httplib::Request& request, httplib::Response& response);
    void keepScript(const httplib::Request& request, httplib::Response& response);
    bool playScript(const std::string& name, httplib::Response& response);
    // Sets `response` from one answer of a script.
    static void apply(const std::string& answer, httplib::Response& response);
    // The number of the request to `name` that arrives now, from 1 up.
    int countHit(const std::string& name);
    int hits(const std::string& name);

    std::mutex m_mutex;
    std::map<std::string, int> m_hits;
    std::map<std::string, Script> m_scripts;
};

}  // namespace Standin
