#include "ScriptedAnswers.h"

#include <chrono>
#include <thread>

#include "LibraryListing.h"

namespace Standin {

void ScriptedAnswers::install(httplib::Server& server) {
    const char* scripted = R"(/standin/scripted/([^/]+))";
    server.Get(scripted, [this](const httplib::Request& request, httplib::Response& response) { answer(request, response); });
    server.Post(scripted, [this](const httplib::Request& request, httplib::Response& response) { answer(request, response); });
    server.Get(R"(/standin/hits/([^/]+))", [this](const httplib::Request& request, httplib::Response& response) {
        response.set_content(std::to_string(hits(request.matches[1])), "text/plain");
    });
}

int ScriptedAnswers::countHit(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return ++m_hits[name];
}

int ScriptedAnswers::hits(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_hits.find(name);
    return found == m_hits.end() ? 0 : found->second;
}

void ScriptedAnswers::answer(const httplib::Request& request, httplib::Response& response) {
    const int hit = countHit(request.matches[1]);
    const size_t answers = request.get_param_value_count("answer");
    if (answers == 0) {
        response.status = 400;
        response.set_content("no answer scripted\n", "text/plain");
        return;
    }
    const std::string script = request.get_param_value("answer", std::min<size_t>(size_t(hit), answers) - 1);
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
    const size_t colon = script.find(':');
    const std::string head = script.substr(0, colon);
    const size_t at = head.find('@');
    const int delayMs = at == std::string::npos ? 0 : std::atoi(head.c_str() + at + 1);
    if (delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    response.status = std::atoi(head.substr(0, at).c_str());
    if (colon != std::string::npos)
        response.set_content(script.substr(colon + 1), "text/plain");
}

}  // namespace Standin
