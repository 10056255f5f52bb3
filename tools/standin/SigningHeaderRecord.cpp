/*
 * Notes the signing headers of requests from a pre-routing handler and gives the notes back as
 * JSON. The handler returns Unhandled, so routing goes on as if it were not there. Only header
 * names are kept, not their values.
 */
#include "SigningHeaderRecord.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace Standin {

void SigningHeaderRecord::install(httplib::Server& server) {
    // The server holds a single pre-routing handler: setting another one later would replace this
    // and end the recording.
    server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
        record(request);
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.Get("/standin/received/oxu", [this](const httplib::Request&, httplib::Response& response) {
        std::lock_guard<std::mutex> lock(m_mutex);
        response.set_content(QJsonDocument(m_received).toJson(QJsonDocument::Compact).toStdString(), "application/json");
    });
}

void SigningHeaderRecord::record(const httplib::Request& request) {
    QJsonArray names;
    for (const auto& header : request.headers) {
        // Header names ignore case in HTTP, so they are lowered before the prefix test.
        const QString name = QString::fromStdString(header.first).toLower();
        if (name.startsWith(QLatin1String("x-oxu-")))
            names.append(name);
    }
    if (names.isEmpty())
        return;
    const QJsonObject entry{{"host", QString::fromStdString(request.get_header_value("Host"))},
                            {"method", QString::fromStdString(request.method)},
                            {"path", QString::fromStdString(request.path)},
                            {"headers", names}};
    std::lock_guard<std::mutex> lock(m_mutex);
    m_received.append(entry);
}

}  // namespace Standin
