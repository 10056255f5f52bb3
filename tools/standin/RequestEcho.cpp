/*
 * Reports the host and header names a request arrived with, and redirects clients to other hosts
 * or paths whose echo then shows what the client sent there. A redirect and its echo are two
 * separate requests, so the second answer describes the headers chosen for the new target. The
 * handlers share no state; the service hosts they redirect to are read from the configuration
 * once, while the routes are installed.
 */
#include "RequestEcho.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <set>

#include "Util/src/Globalization.h"

namespace Standin {

const char RequestEcho::kOutsideHost[] = "www.tarsekmirror.com";

namespace {

void echo(const httplib::Request& request, httplib::Response& response) {
    // The set folds a repeated header into one name and gives the list its order. Lowering the
    // case first makes Accept and accept one entry.
    std::set<QString> names;
    for (const auto& header : request.headers)
        names.insert(QString::fromStdString(header.first).toLower());
    QJsonArray list;
    for (const QString& name : names)
        list.append(name);
    const QJsonObject body{{"host", QString::fromStdString(request.get_header_value("Host"))}, {"headers", list}};
    response.set_content(QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), "application/json");
}

// A configured host without its port: the client reaches every host on the stand-in's port.
std::string hostName(const std::wstring& host) {
    return QString::fromStdWString(host).section(QLatin1Char(':'), 0, 0).toStdString();
}

}  // namespace

void RequestEcho::install(httplib::Server& server) {
    server.Get("/standin/echo", echo);
    server.Get("/wendax/standin/echo", echo);
    server.Get(R"(/standin/outside/.*)", echo);
    server.Get("/standin/redirect", [](const httplib::Request& request, httplib::Response& response) {
        response.set_redirect(request.get_param_value("to"), 302);
    });
    server.Get("/wendax/standin/redirect-outside", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(std::string("https://") + kOutsideHost + "/standin/outside/wendax/echo", 302);
    });
    using namespace Vorlyn::Globalization;
    const ServiceHosts hosts = ServiceHosts::fromFile(ServiceConfigPath());
    // The lambdas copy these names, since the locals are gone by the time a request arrives.
    const std::string imageHost = hostName(hosts.imageHost);
    const std::string otherStoreHost = hostName(hosts.production[1]);
    server.Get("/wendax/standin/redirect-admitted", [imageHost](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("https://" + imageHost + "/standin/echo", 302);
    });
    server.Get("/wendax/standin/redirect-unsigned", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("/standin/echo", 302);
    });
    server.Post("/wendax/standin/redirect-signed", [otherStoreHost](const httplib::Request&, httplib::Response& response) {
        // 307 makes the client repeat the POST with its body; after a 302 many clients switch to
        // GET.
        response.set_redirect("https://" + otherStoreHost + "/tamrel/compartments/standin/handlers/echo", 307);
    });
}

}  // namespace Standin
