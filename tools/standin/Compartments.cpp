#include "Compartments.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "ScriptedAnswers.h"
#include "SignedServices.h"

namespace Standin {

void Compartments::install(httplib::Server& server) {
    server.Post(R"(/tamrel/compartments/([^/]+)/handlers/([^/]+))",
                [this](const httplib::Request& request, httplib::Response& response) { answer(request, response); });
    server.Get("/standin/received/tamrel", [this](const httplib::Request&, httplib::Response& response) {
        std::lock_guard<std::mutex> lock(m_mutex);
        response.set_content(QJsonDocument(m_received).toJson(QJsonDocument::Compact).toStdString(), "application/json");
    });
}

void Compartments::answer(const httplib::Request& request, httplib::Response& response) {
    if (!SignedServices::admit(request, response))
        return;
    const QString compartment = QString::fromStdString(request.matches[1]);
    const std::string operation = request.matches[2];
    const QJsonObject call{{"compartment", compartment},
                           {"operation", QString::fromStdString(operation)},
                           {"body", QString::fromUtf8(request.body.data(), static_cast<int>(request.body.size()))}};
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.append(call);
    }
    if (ScriptedAnswers::play("tamrel-" + operation, response))
        return;
    response.set_header("Cache-Control", "max-age = 3600");
    response.set_content(QJsonDocument(call).toJson(QJsonDocument::Compact).toStdString(), "application/json");
}

}  // namespace Standin
