#pragma once
// The web application's start page, GET /gp/tonvik/cloud/mp3/webapp on every service host: the
// stand-in's demo page (pages/webapp.html), or a test's own page of pages/, with what their
// scripts ask of the same host (demo.js, demo-data.json, demo-*.js, e2e-*.js) and the demo's view
// (webapp.js, webapp.css, which draw what the steps got). The start page can
// answer with another status (a short page of its own, without script, or the test's page), late,
// or never (the
// connection is held open until the stand-in ends), redirect elsewhere, or be a page of any size
// (made as it is sent, with or without its length, plain or compressed), and can load only some of
// the demo's steps
// (demo-<topic>.js), so that a test's page runs what the test checks. For an unattended run the
// page gets `window.demoUnattended`, so that it leaves out what waits for a person; for a long
// session `window.demoReloadAfterMs`, after which the finished page loads itself again.
// Thread: handlers on the server's worker threads; the behaviour is fixed before the server
// starts.

#include <QStringList>

#include <string>

#include "Endpoint.h"
#include "HugeBody.h"

namespace Standin {

class StartPage : public Endpoint {
public:
    struct Behaviour {
        int status = 200;
        int delayMs = 0;
        bool noAnswer = false;
        QStringList steps;  // the topics of the steps to load; empty: all
        std::string page = "webapp.html";
        // Nobody is at the client's window: the page is told so before its scripts run.
        bool unattended = false;
        // Not empty: the start page is a 302 to this URL.
        std::string redirect;
        // Above 0: the start page is a page of this many MiB, announced unless `chunked`, of that shape.
        int hugeMiB = 0;
        bool chunked = false;
        HugeShape hugeShape = HugeShape::Text;
        // At least 0: the page loads itself again this long after "demo finished".
        int reloadAfterMs = -1;
    };

    explicit StartPage(const Behaviour& behaviour) : m_behaviour(behaviour) {}
    void install(httplib::Server& server) override;

private:
    void answerStartPage(httplib::Response& response) const;

    const Behaviour m_behaviour;
};

}  // namespace Standin
