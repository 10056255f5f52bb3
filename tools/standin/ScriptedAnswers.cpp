#include "ScriptedAnswers.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace Standin {

namespace {

std::atomic<ScriptedAnswers*> current{nullptr};

}  // namespace

void ScriptedAnswers::install(httplib::Server& server) {
    current = this;
    server.Post(R"(/standin/script/([^/]+))", [this](const httplib::Request& request, httplib::Response& response) {
        keepScript(request, response);
    });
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
    apply(request.get_param_value("answer", std::min<size_t>(size_t(hit), answers) - 1), response);
}

void ScriptedAnswers::keepScript(const httplib::Request& request, httplib::Response& response) {
    Script script;
    for (size_t i = 0; i < request.get_param_value_count("answer"); ++i)
        script.answers.push_back(request.get_param_value("answer", i));
    for (size_t i = 0; i < request.get_param_value_count("header"); ++i) {
        const std::string header = request.get_param_value("header", i);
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
    m_hits.erase(request.matches[1]);
    response.set_content("kept\n", "text/plain");
}

bool ScriptedAnswers::play(const std::string& name, httplib::Response& response) {
    ScriptedAnswers* answers = current;
    return answers && answers->playScript(name, response);
}

bool ScriptedAnswers::playScript(const std::string& name, httplib::Response& response) {
    Script script;
    int hit = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_scripts.find(name);
        if (found == m_scripts.end())
            return false;
        script = found->second;
        hit = ++m_hits[name];
    }
    for (const auto& header : script.headers)
        response.set_header(header.first, header.second);
    apply(script.answers[std::min<size_t>(size_t(hit), script.answers.size()) - 1], response);
    return true;
}

void ScriptedAnswers::apply(const std::string& script, httplib::Response& response) {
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
