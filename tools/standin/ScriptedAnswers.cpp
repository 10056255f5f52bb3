/*
 * Plays back answers a test has written as short strings, choosing one by how often a name has
 * been requested. The strings come either in the request's own URL or from a script posted
 * earlier, which other endpoints play through the static methods. Both ways count hits in the same
 * map and end in apply, which tells the kinds of answer apart and passes named bodies on to
 * answerWithBody. One mutex guards hits, scripts and cues and is released before an answer is held
 * back, so that the request giving the cue can get in.
 */
#include "ScriptedAnswers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "HugeBody.h"
#include "LibraryListing.h"

namespace Standin {

namespace {

// Lets the static play and awaitCue reach the installed object. Until install has run it is null:
// play then returns false and awaitCue returns at once. Nothing here resets it, so the object must
// outlive the endpoints that use it.
std::atomic<ScriptedAnswers*> currentAnswers{nullptr};

}  // namespace

void ScriptedAnswers::install(httplib::Server& server) {
    currentAnswers = this;
    server.Post(R"(/standin/script/([^/]+))", [this](const httplib::Request& request, httplib::Response& response) {
        keepScript(request, response);
    });
    const char* scripted = R"(/standin/scripted/([^/]+))";
    server.Get(scripted, [this](const httplib::Request& request, httplib::Response& response) { answer(request, response); });
    server.Post(scripted, [this](const httplib::Request& request, httplib::Response& response) { answer(request, response); });
    server.Post(R"(/standin/cue/([^/]+))", [this](const httplib::Request& request, httplib::Response& response) {
        giveCue(request.matches[1]);
        response.set_content("given\n", "text/plain");
    });
    server.Get(R"(/standin/hits/([^/]+))", [this](const httplib::Request& request, httplib::Response& response) {
        response.set_content(std::to_string(hits(request.matches[1])), "text/plain");
    });
}

void ScriptedAnswers::addBody(const std::string& name, const std::string& bytes, const std::string& contentType) {
    m_bodies[name] = {bytes, contentType, nullptr};
}

void ScriptedAnswers::addMadeBody(const std::string& name, std::function<std::string()> make,
                                  const std::string& contentType) {
    // A body with a make function leaves its bytes empty; answerWithBody looks at make first.
    m_bodies[name] = {std::string(), contentType, std::move(make)};
}

int ScriptedAnswers::countHit(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A name not seen before starts at 0 in the map, so its first request is number 1.
    return ++m_hits[name];
}

int ScriptedAnswers::hits(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_hits.find(name);
    return found == m_hits.end() ? 0 : found->second;
}

void ScriptedAnswers::waitForCue(const std::string& cue) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The condition is tested before sleeping, so a cue given earlier passes at once, and a wakeup
    // for another cue goes back to waiting. The result is ignored: after 30 seconds the caller
    // answers as if the cue had come.
    m_cueGiven.wait_for(lock, std::chrono::seconds(30), [&] { return m_cues.count(cue) != 0; });
}

void ScriptedAnswers::giveCue(const std::string& cue) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Inserting under the lock keeps a waiter from missing the cue between its test and its
        // sleep.
        m_cues.insert(cue);
    }
    // Waiters for different cues share this one condition variable, so waking a single one could
    // pick the wrong request.
    m_cueGiven.notify_all();
}

void ScriptedAnswers::holdBack(const std::string& head) {
    // "200@cue-go" waits for the cue go, "200@500" sleeps 500 ms, and "200" leaves hold empty,
    // which atoi reads as 0, so there is no wait.
    const size_t at = head.find('@');
    const std::string hold = at == std::string::npos ? std::string() : head.substr(at + 1);
    if (hold.rfind("cue-", 0) == 0)
        waitForCue(hold.substr(4));
    else if (std::atoi(hold.c_str()) > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(hold.c_str())));
}

void ScriptedAnswers::answer(const httplib::Request& request, httplib::Response& response) {
    const int hit = countHit(request.matches[1]);
    const size_t answers = request.get_param_value_count("answer");
    if (answers == 0) {
        response.status = 400;
        response.set_content("no answer scripted\n", "text/plain");
        return;
    }
    // Hits count from 1 and indexes from 0. With two answers, requests 1, 2 and 3 get indexes 0, 1
    // and 1, so the last answer repeats.
    apply(request.get_param_value("answer", std::min<size_t>(size_t(hit), answers) - 1),
          request.matches[1].str() + "-" + std::to_string(hit), response);
}

void ScriptedAnswers::keepScript(const httplib::Request& request, httplib::Response& response) {
    // The script is built completely before the lock is taken, so a malformed one is refused with
    // 400 and leaves an earlier script and its count in force.
    Script script;
    for (size_t i = 0; i < request.get_param_value_count("answer"); ++i)
        script.answers.push_back(request.get_param_value("answer", i));
    for (size_t i = 0; i < request.get_param_value_count("header"); ++i) {
        const std::string header = request.get_param_value("header", i);
        // Only the first colon splits: "X-A:b:c" gives the name X-A and the value b:c. A colon in
        // front would mean an empty name and is refused.
        const size_t colon = header.find(':');
        if (colon == std::string::npos || colon == 0) {
            response.status = 400;
            response.set_content("a header is <name>:<value>\n", "text/plain");
            return;
        }
        script.headers.emplace_back(header.substr(0, colon), header.substr(colon + 1));
    }
    if (script.answers.empty()) {
        response.status = 400;
        response.set_content("no answer scripted\n", "text/plain");
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_scripts[request.matches[1]] = script;
    // A new script starts again at its first answer. Storing it and clearing the count under one
    // lock keeps a request from meeting the new script with the old count.
    m_hits.erase(request.matches[1]);
    response.set_content("kept\n", "text/plain");
}

void ScriptedAnswers::awaitCue(const std::string& cue) {
    if (ScriptedAnswers* answers = currentAnswers)
        answers->waitForCue(cue);
}

bool ScriptedAnswers::play(const std::string& name, httplib::Response& response) {
    return play(name, response, Serve());
}

bool ScriptedAnswers::play(const std::string& name, httplib::Response& response, const Serve& serve) {
    ScriptedAnswers* answers = currentAnswers;
    return answers && answers->playScript(name, response, serve);
}

bool ScriptedAnswers::playScript(const std::string& name, httplib::Response& response, const Serve& serve) {
    Script script;
    int hit = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_scripts.find(name);
        if (found == m_scripts.end())
            return false;
        // Copied so that the lock can go before the answer is applied. waitForCue takes the same
        // mutex, which is not recursive, and another test request may replace the script
        // meanwhile.
        script = found->second;
        hit = ++m_hits[name];
    }
    for (const auto& header : script.headers)
        response.set_header(header.first, header.second);
    // keepScript never stores an empty list, so the subtraction cannot wrap below zero.
    const std::string& answer = script.answers[std::min<size_t>(size_t(hit), script.answers.size()) - 1];
    if (serve && (answer == "serve" || answer == "serve-cut" || answer.rfind("serve@", 0) == 0)) {
        serve(response);
        if (answer == "serve-cut") {
            // The endpoint has acted and its status stays; its body makes way for the declared one
            // that "cut" never delivers.
            response.body.clear();
            apply("cut", name + "-" + std::to_string(hit), response);
        } else if (answer != "serve") {
            // The service has acted; its answer is on its way while the client ends or stops.
            std::printf("answer held %s-%d\n", name.c_str(), hit);
            // Without the flush a piped stdout could keep the line buffered until after the hold,
            // too late for a test waiting to see it.
            std::fflush(stdout);
            holdBack(answer);
        }
        return true;
    }
    apply(answer, name + "-" + std::to_string(hit), response);
    return true;
}

void ScriptedAnswers::apply(const std::string& script, const std::string& label, httplib::Response& response) {
    // The order of these tests matters: listings and "cut" do not begin with a status, so they
    // must be recognised before the rest is read as one.
    if (LibraryListing::isListing(script)) {
        LibraryListing::answer(script, response);
        return;
    }
    if (script == "cut") {
        // A declared body that never comes: the provider gives up, and the server drops the connection.
        response.set_content_provider(100, "application/octet-stream",
                                      [](size_t, size_t, httplib::DataSink&) { return false; });
        return;
    }
    const size_t tilde = script.find('~');
    // Only a tilde before the first colon names a body: "200:a~b" is plain text a~b. Without any
    // colon, npos is larger than every position, so "206~seg" passes too.
    if (tilde != std::string::npos && tilde < script.find(':')) {
        answerWithBody(script, label, response);
        return;
    }
    const size_t colon = script.find(':');
    const std::string head = script.substr(0, colon);
    holdBack(head);
    response.status = std::atoi(head.substr(0, head.find('@')).c_str());
    if (colon != std::string::npos)
        response.set_content(script.substr(colon + 1), "text/plain");
}

void ScriptedAnswers::answerWithBody(const std::string& script, const std::string& label, httplib::Response& response) {
    const size_t tilde = script.find('~');
    const std::string head = script.substr(0, tilde);
    std::vector<std::string> words;
    std::stringstream rest(script.substr(tilde + 1));
    for (std::string word; std::getline(rest, word, ',');)
        words.push_back(word);
    // Tested before the registered bodies, so a body registered under a name beginning with
    // "huge-" is never reached.
    if (!words.empty() && words.front().rfind("huge-", 0) == 0) {
        holdBack(head);
        response.status = std::atoi(head.substr(0, head.find('@')).c_str());
        // Skips the five characters of "huge-". The shift by 20 below turns MiB into bytes:
        // "huge-3" asks for 3145728.
        const size_t megabytes = std::strtoul(words.front().c_str() + 5, nullptr, 10);
        bool chunked = false;
        HugeShape shape = HugeShape::Text;
        for (size_t i = 1; i < words.size(); ++i) {
            if (words[i] == "chunked") chunked = true;
            else shape = hugeShapeNamed(words[i]);
        }
        // A document of elements is a page a frame shows.
        answerHuge(megabytes << 20, chunked, isDocumentOfElements(shape) ? "text/html" : "application/json", response,
                   shape);
        return;
    }
    // Read without the lock, which is sound only while bodies are added before the server listens.
    const auto found = words.empty() ? m_bodies.end() : m_bodies.find(words.front());
    if (found == m_bodies.end()) {
        response.status = 400;
        response.set_content("no such body\n", "text/plain");
        return;
    }
    holdBack(head);
    response.status = std::atoi(head.substr(0, head.find('@')).c_str());
    response.set_header("X-Qel-Dz-Id", label);
    // A separate string for this answer, since "junk" changes it and the registered bytes must
    // stay as they are for later requests.
    std::string bytes = found->second.make ? found->second.make() : found->second.bytes;
    bool cut = false;
    bool noRanges = false;
    int slowMs = 0;
    for (size_t i = 1; i < words.size(); ++i) {
        if (words[i] == "cut")
            cut = true;
        else if (words[i] == "noranges")
            noRanges = true;
        else if (words[i] == "junk")
            bytes = std::string(300, '\x5a') + bytes;
        else if (words[i] == "expire")
            response.set_header("X-Vorlyn-Expire", "900");
        else if (words[i].rfind("slow", 0) == 0)
            slowMs = std::atoi(words[i].c_str() + 4);
    }
    // Decided before "cut" and "slow", so neither has an effect together with "noranges".
    if (noRanges) {
        // Sent in chunks, which the server never cuts to a requested range.
        const auto shared = std::make_shared<std::string>(std::move(bytes));
        response.set_chunked_content_provider(found->second.contentType, [shared](size_t offset, httplib::DataSink& sink) {
            if (offset >= shared->size()) {
                sink.done();
                return true;
            }
            return sink.write(shared->data() + offset, std::min<size_t>(16384, shared->size() - offset));
        });
        return;
    }
    if (!cut && slowMs == 0) {
        response.set_content(bytes, found->second.contentType);
        return;
    }
    const auto shared = std::make_shared<std::string>(std::move(bytes));
    // Adding 1 keeps a body under ten bytes from having pieces of length zero, which would never
    // advance. For 1000 bytes a piece is 101: nine of these and a last one of 91. With "cut" the
    // sending stops at the first offset of at least 500, which is 505.
    const size_t piece = shared->size() / 10 + 1;
    response.set_content_provider(shared->size(), found->second.contentType,
                                  [shared, piece, cut, slowMs](size_t offset, size_t, httplib::DataSink& sink) {
                                      // A cut body stops half way and the server drops the connection.
                                      if (cut && offset >= shared->size() / 2) return false;
                                      // Each piece waits a tenth of the time, so "slow500" sleeps
                                      // 50 ms before each of them.
                                      if (slowMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(slowMs / 10));
                                      const size_t length = std::min(piece, shared->size() - offset);
                                      return sink.write(shared->data() + offset, length);
                                  });
}

}  // namespace Standin
