#include "RequestEcho.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <set>

namespace Standin {

const char RequestEcho::kOutsideHost[] = "www.tarsekmirror.com";

namespace {

void echo(const httplib::Request& request, httplib::Response& response) {
    std::set<QString> names;
    for (const auto& header : request.headers)
        names.insert(QString::fromStdString(header.first).toLower());
    QJsonArray list;
    for (const QString& name : names)
        list.append(name);
    const QJsonObject body{{"host", QString::fromStdString(request.get_header_value("Host"))}, {"headers", list}};
    response.set_content(QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), "application/json");
}

}  // namespace

void RequestEcho::install(httplib::Server& server) {
    server.Get("/standin/echo", echo);
    server.Get("/wendax/standin/echo", echo);
    server.Get(R"(/standin/outside/.*)", echo);
    server.Get("/wendax/standin/redirect-outside", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(std::string("https://") + kOutsideHost + "/standin/outside/wendax/echo", 302);
    });
}

}  // namespace Standin
