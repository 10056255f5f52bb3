#include "WendaxMetrics.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "SignedServices.h"

namespace Standin {

namespace {

const char kTargetPrefix[] = "com.tarsek.wendax.libraryservice.v3.WendaxLibraryServiceExternalV3.";

// Why the request's headers are not those of a metric request of `operation`; empty when they are.
std::string headerFault(const std::string& operation, const httplib::Request& request) {
    const std::pair<const char*, std::string> fixed[] = {
        {"Content-Type", "application/json; charset=UTF-8"},
        {"Content-Encoding", "qel-1.0"},
        {"X-Requested-With", "XMLHttpRequest"},
        {"Accept", "application/json, text/javascript, */*; q=0.01"},
        {"X-Qel-Target", kTargetPrefix + operation},
    };
    for (const auto& header : fixed) {
        if (request.get_header_value_count(header.first) != 1 || request.get_header_value(header.first) != header.second)
            return std::string("header ") + header.first + " is not " + header.second;
    }
    const std::string origin = request.get_header_value("Origin");
    if (origin.empty() || origin.find("://") != std::string::npos)
        return "header Origin is not a service domain";
    if (request.get_header_value("Referer") != origin + "/gp/tonvik/cloud/mp3/webapp")
        return "header Referer is not the web application on " + origin;
    return std::string();
}

}  // namespace

void WendaxMetrics::install(httplib::Server& server) {
    for (const std::string operation : {"reportClientActions", "reportEvent"}) {
        server.Post("/wendax/v3/" + operation, [this, operation](const httplib::Request& request, httplib::Response& response) {
            receive(operation, request, response);
        });
    }
    server.Get("/standin/received/wendax", [this](const httplib::Request&, httplib::Response& response) {
        std::lock_guard<std::mutex> lock(m_mutex);
        response.set_content(QJsonDocument(m_received).toJson(QJsonDocument::Compact).toStdString(), "application/json");
    });
}

void WendaxMetrics::receive(const std::string& operation, const httplib::Request& request, httplib::Response& response) {
    if (!SignedServices::admit(request, response))
        return;
    std::string fault = headerFault(operation, request);
    QJsonParseError error{};
    const QJsonDocument body = QJsonDocument::fromJson(QByteArray::fromStdString(request.body), &error);
    if (fault.empty() && !body.isObject())
        fault = "the body is not a JSON object: " + error.errorString().toStdString();
    if (!fault.empty()) {
        response.status = 400;
        response.set_content(fault + "\n", "text/plain");
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.append(QJsonObject{{"operation", QString::fromStdString(operation)}, {"body", body.object()}});
    }
    response.set_content("{}", "application/json");
}

}  // namespace Standin
