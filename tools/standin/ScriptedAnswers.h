#pragma once
// Answers a test scripts in the request's URL, for the client's request layer: the n-th request
// to /standin/scripted/<name> gets the n-th "answer" query value (the last one repeats; the server
// keeps a query value that repeats an earlier one only once, so answers meant twice differ, by
// their bodies for one), each
// "<status>[@<delay ms>][:<body>]", "<status>@cue-<cue>[:<body>]" (held until a test cues <cue>
// with POST /standin/cue/<cue>, at most 30 s; a cue stays given, so later answers pass), "cut"
// (the status line and headers of a 100-byte body, then the connection closes), "csv[:<options>]" (a remote library listing, LibraryListing.h), or
// "<status>[@<delay ms>|@cue-<cue>]~<named body>[,<option>]..." with a body that another endpoint registered
// (HLS segments and playlists) and the header "X-Qel-Dz-Id" "<name>-<n>"; options: "cut" (half the
// declared body, then the connection closes), "slow<ms>" (the body in ten pieces spread over that
// time), "junk" (garbage before the body), "expire" (the header "X-Vorlyn-Expire"), "noranges" (the
// whole body, chunked, whatever range the request names, as a server that serves no ranges does;
// without it the server answers a "Range" request with that range of the body, under the status
// scripted: "206~<body>" is a server that serves ranges); the body "huge-<MiB>" is a JSON object
// {"title": "xx...x"} of that many MiB made as it is sent ("huge-<MiB>,chunked": without a length).
// GET /standin/hits/<name> tells how many requests <name> has had.
// Thread: handlers on the server's worker threads; the counts behind one lock.

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Endpoint.h"

namespace Standin {

class ScriptedAnswers : public Endpoint {
public:
    void install(httplib::Server& server) override;
    // Before the server listens.
    void addBody(const std::string& name, const std::string& bytes, const std::string& contentType);
    // Before the server listens: a body too long to keep, made each time an answer names it.
    void addMadeBody(const std::string& name, std::function<std::string()> make, const std::string& contentType);

    // For an endpoint of the service: when a test scripted `name`, answers this request to it with
    // the script's next answer and returns true; otherwise false and `response` is untouched.
    static bool play(const std::string& name, httplib::Response& response);
    // As play, for an endpoint that acts on its requests: the answer "serve" has `serve` answer as
    // the endpoint always does, "serve-cut" has it act and answer, and then cuts that answer off
    // (the connection closes after its headers), as when a reply is lost after the service acted;
    // "serve@<delay ms>" and "serve@cue-<cue>" have it act and then hold its answer back, printing
    // "answer held <name>-<n>" first.
    using Serve = std::function<void(httplib::Response&)>;
    static bool play(const std::string& name, httplib::Response& response, const Serve& serve);
    // For an endpoint of the service whose answer a test holds back: waits until the test gives
    // `cue` (or the bound passes).
    static void awaitCue(const std::string& cue);

private:
    struct Body {
        std::string bytes;
        std::string contentType;
        std::function<std::string()> make;  // when set, makes the bytes
    };
    struct Script {
        std::vector<std::string> answers;
        std::vector<std::pair<std::string, std::string>> headers;
    };

    void answer(const httplib::Request& request, httplib::Response& response);
    void keepScript(const httplib::Request& request, httplib::Response& response);
    bool playScript(const std::string& name, httplib::Response& response, const Serve& serve);
    // Sets `response` from one answer of a script; `label` names the answer ("<name>-<hit>").
    void apply(const std::string& answer, const std::string& label, httplib::Response& response);
    void answerWithBody(const std::string& script, const std::string& label, httplib::Response& response);
    // The number of the request to `name` that arrives now, from 1 up.
    int countHit(const std::string& name);
    int hits(const std::string& name);
    // The wait an answer's head "<status>@<delay ms>" or "<status>@cue-<cue>" asks for.
    void holdBack(const std::string& head);
    // Waits until `cue` was given (or the bound passes).
    void waitForCue(const std::string& cue);
    void giveCue(const std::string& cue);

    std::mutex m_mutex;
    std::map<std::string, int> m_hits;
    std::map<std::string, Body> m_bodies;  // fixed once the server listens
    std::map<std::string, Script> m_scripts;
    std::set<std::string> m_cues;
    std::condition_variable m_cueGiven;
};

}  // namespace Standin
