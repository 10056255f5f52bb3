#pragma once
// The web application's start page, GET /gp/tonvik/cloud/mp3/webapp on every service host: the
// stand-in's demo page (pages/webapp.html), with what its script asks of the same host
// (demo.js, demo-data.json). The start page can answer with another status (a short page of its
// own, without script), late, or never (the connection is held open until the stand-in ends), and
// it can run one script of pages/ alone in place of the demo (an e2e test's own steps).
// Thread: handlers on the server's worker threads; the behaviour is fixed before the server
// starts.

#include <string>

#include "Endpoint.h"

namespace Standin {

class StartPage : public Endpoint {
public:
    struct Behaviour {
        int status = 200;
        int delayMs = 0;
        bool noAnswer = false;
        std::string script;  // empty: the demo page
    };

    explicit StartPage(const Behaviour& behaviour) : m_behaviour(behaviour) {}
    void install(httplib::Server& server) override;

private:
    void answerStartPage(httplib::Response& response) const;

    const Behaviour m_behaviour;
};

}  // namespace Standin
