#include "StartPage.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Outside any namespace, as the resource system requires.
static void registerPages() { Q_INIT_RESOURCE(pages); }

namespace Standin {

namespace {

const char kFolder[] = "/gp/tonvik/cloud/mp3/";

std::string page(const char* name) {
    static const bool registered = (registerPages(), true);
    (void)registered;
    QFile file(QStringLiteral(":/standin/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// Serves a page of pages.qrc under the start page's folder.
void serveFile(httplib::Server& server, const char* name, const char* type) {
    const std::string content = page(name);
    server.Get(std::string(kFolder) + name, [content, type](const httplib::Request&, httplib::Response& response) {
        response.set_content(content, type);
    });
}

// Never returns: the request stays unanswered while the stand-in lives.
[[noreturn]] void holdForever() {
    std::mutex mutex;
    std::condition_variable never;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;)
        never.wait(lock);
}

// The start page `name` without the script elements of the demo steps that `steps` does not name,
// telling its scripts when nobody is at the window and when to load the page again.
std::string startPage(const std::string& name, const QStringList& steps, bool unattended, int reloadAfterMs) {
    QString html = QString::fromStdString(page(name.c_str()));
    if (unattended)
        html.replace(QStringLiteral("</head>"), QStringLiteral("<script>window.demoUnattended = true;</script>\n</head>"));
    if (reloadAfterMs >= 0)
        html.replace(QStringLiteral("</head>"),
                     QStringLiteral("<script>window.demoReloadAfterMs = %1;</script>\n</head>").arg(reloadAfterMs));
    if (steps.isEmpty())
        return html.toStdString();
    static const QRegularExpression stepScript(QStringLiteral("^<script src=\"demo-([a-z-]+)\\.js\"></script>$"));
    QStringList kept;
    for (const QString& line : html.split('\n')) {
        const QRegularExpressionMatch match = stepScript.match(line);
        if (!match.hasMatch() || steps.contains(match.captured(1)))
            kept << line;
    }
    return kept.join('\n').toStdString();
}

}  // namespace

void StartPage::install(httplib::Server& server) {
    server.Get(std::string(kFolder) + "webapp",
               [this](const httplib::Request&, httplib::Response& response) { answerStartPage(response); });
    serveFile(server, "demo.js", "text/javascript");
    serveFile(server, "webapp.js", "text/javascript");
    serveFile(server, "webapp.css", "text/css");
    serveFile(server, "demo-data.json", "application/json");
    // Each module's demo step (demo-<topic>.js) and each test page's script (e2e-<topic>.js) is
    // served as soon as pages.qrc lists it; the resources are registered by the first page read
    // above.
    for (const QString& name :
         QDir(QStringLiteral(":/standin")).entryList({QStringLiteral("demo-*.js"), QStringLiteral("e2e-*.js")}, QDir::Files))
        serveFile(server, name.toUtf8().constData(), "text/javascript");
}

void StartPage::answerStartPage(httplib::Response& response) const {
    if (m_behaviour.noAnswer)
        holdForever();
    if (m_behaviour.delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(m_behaviour.delayMs));
    if (!m_behaviour.redirect.empty()) {
        response.set_redirect(m_behaviour.redirect, 302);
        return;
    }
    if (m_behaviour.hugeMiB > 0) {
        answerHuge(size_t(m_behaviour.hugeMiB) << 20, m_behaviour.chunked, "text/html", response, m_behaviour.hugeShape);
        return;
    }
    response.status = m_behaviour.status;
    // A page a test named comes with the status it scripted, a failed page's script and all.
    const bool named = m_behaviour.page != Behaviour().page;
    const std::string content = m_behaviour.status == 200 || named ? startPage(m_behaviour.page, m_behaviour.steps, m_behaviour.unattended, m_behaviour.reloadAfterMs) : std::string();
    if (!content.empty()) {
        response.set_content(content, "text/html; charset=utf-8");
    } else if (m_behaviour.status == 200) {
        response.status = 404;
        response.set_content("no such page: " + m_behaviour.page + "\n", "text/plain");
    } else {
        response.set_content("<!DOCTYPE html><html><body><p>The stand-in answered " +
                                 std::to_string(m_behaviour.status) + ".</p></body></html>",
                             "text/html; charset=utf-8");
    }
}

}  // namespace Standin
