#pragma once
// What the download benches share: a loopback HTTPS server of bodies of any size ("/big/<bytes>",
// filled with 'x') under a fresh test authority in a folder of its own, and the engine started in
// this process with www.tarsek.com mapped to the server and that authority trusted.
// Thread: the main thread; the server answers on its own threads.

#define CPPHTTPLIB_OPENSSL_SUPPORT
#include <httplib.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/cef/cef_app.h"

class LoopbackBodyServer {
public:
    // Makes the authority with `certScript` in a new folder named after `folderTemplate` (ending in
    // XXXXXX) and starts serving; false when the certificates could not be made.
    bool start(const std::string& certScript, std::string folderTemplate) {
        m_folder = mkdtemp(&folderTemplate[0]);
        if (system(("sh " + certScript + " " + m_folder).c_str()) != 0)
            return false;
        m_server = std::make_unique<httplib::SSLServer>((m_folder + "/server.pem").c_str(), (m_folder + "/server.key").c_str());
        m_server->set_keep_alive_max_count(1000);
        m_server->Get(R"(/big/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content_provider(std::stoul(req.matches[1]), "application/octet-stream",
                                     [](size_t, size_t length, httplib::DataSink& sink) {
                                         static const std::string block(256 * 1024, 'x');
                                         return sink.write(block.data(), std::min(length, block.size()));
                                     });
        });
        m_port = m_server->bind_to_any_port("127.0.0.1");
        m_serving = std::thread([this] { m_server->listen_after_bind(); });
        return true;
    }

    // CefInitialize for `program` with the mapping and the trust; false when the engine does not start.
    bool initializeEngine(const char* program) {
        std::vector<std::string> words = {program, "--host-resolver-rules=MAP www.tarsek.com 127.0.0.1:" + std::to_string(m_port),
                                          "--extra-ca-file=" + m_folder + "/ca.pem"};
        std::vector<char*> av;
        for (auto& w : words)
            av.push_back(&w[0]);
        CefSettings settings;
        settings.no_sandbox = true;
        CefMainArgs args(static_cast<int>(av.size()), av.data());
        return CefInitialize(args, settings, nullptr, nullptr);
    }

    // Stops serving and removes the folder.
    void stop() {
        if (m_server)
            m_server->stop();
        if (m_serving.joinable())
            m_serving.join();
        if (!m_folder.empty() && system(("rm -rf " + m_folder).c_str()) != 0) {
        }
    }

    const std::string& folder() const { return m_folder; }
    int port() const { return m_port; }

private:
    std::string m_folder;
    std::unique_ptr<httplib::SSLServer> m_server;
    std::thread m_serving;
    int m_port = 0;
};
