#include "ScriptedAnswers.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

namespace Standin {

void ScriptedAnswers::install(httplib::Server& server) {
    const char* scripted = R"(/standin/scripted/([^/]+))";
    server.Get(scripted, [this](const httplib::Request& request, httplib::Response& response) { answer(request, response); });
    server.Post(scripted, [this](const httplib::Request& request, httplib::Response& response) { answer(request, response); });
    server.Get(R"(/standin/hits/([^/]+))", [this](const httplib::Request& request, httplib::Response& response) {
        response.set_content(std::to_string(hits(request.matches[1])), "text/plain");
    });
}

void ScriptedAnswers::addBody(const std::string& name, const std::string& bytes, const std::string& contentType) {
    m_bodies[name] = {bytes, contentType};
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
    if (script == "cut") {
        // A declared body that never comes: the provider gives up, and the server drops the connection.
        response.set_content_provider(100, "application/octet-stream",
                                      [](size_t, size_t, httplib::DataSink&) { return false; });
        return;
    }
    const size_t tilde = script.find('~');
    if (tilde != std::string::npos && tilde < script.find(':')) {
        answerWithBody(script, request.matches[1].str() + "-" + std::to_string(hit), response);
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

void ScriptedAnswers::answerWithBody(const std::string& script, const std::string& label, httplib::Response& response) {
    const size_t tilde = script.find('~');
    const std::string head = script.substr(0, tilde);
    std::vector<std::string> words;
    std::stringstream rest(script.substr(tilde + 1));
    for (std::string word; std::getline(rest, word, ',');)
        words.push_back(word);
    const auto found = words.empty() ? m_bodies.end() : m_bodies.find(words.front());
    if (found == m_bodies.end()) {
        response.status = 400;
        response.set_content("no such body\n", "text/plain");
        return;
    }
    const size_t at = head.find('@');
    const int delayMs = at == std::string::npos ? 0 : std::atoi(head.c_str() + at + 1);
    if (delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    response.status = std::atoi(head.substr(0, at).c_str());
    response.set_header("X-Qel-Dz-Id", label);
    std::string bytes = found->second.bytes;
    bool cut = false;
    int slowMs = 0;
    for (size_t i = 1; i < words.size(); ++i) {
        if (words[i] == "cut")
            cut = true;
        else if (words[i] == "junk")
            bytes = std::string(300, '\x5a') + bytes;
        else if (words[i] == "expire")
            response.set_header("X-Vorlyn-Expire", "900");
        else if (words[i].rfind("slow", 0) == 0)
            slowMs = std::atoi(words[i].c_str() + 4);
    }
    if (!cut && slowMs == 0) {
        response.set_content(bytes, found->second.contentType);
        return;
    }
    const auto shared = std::make_shared<std::string>(std::move(bytes));
    const size_t piece = shared->size() / 10 + 1;
    response.set_content_provider(shared->size(), found->second.contentType,
                                  [shared, piece, cut, slowMs](size_t offset, size_t, httplib::DataSink& sink) {
                                      // A cut body stops half way and the server drops the connection.
                                      if (cut && offset >= shared->size() / 2) return false;
                                      if (slowMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(slowMs / 10));
                                      const size_t length = std::min(piece, shared->size() - offset);
                                      return sink.write(shared->data() + offset, length);
                                  });
}

}  // namespace Standin
