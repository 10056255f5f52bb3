#include "Compartments.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "ScriptedAnswers.h"
#include "SignedServices.h"

namespace Standin {

void Compartments::install(httplib::Server& server) {
    server.Post(R"(/tamrel/compartments/([^/]+)/handlers/([^/]+))",
                [](const httplib::Request& request, httplib::Response& response) {
                    if (!SignedServices::admit(request, response))
                        return;
                    const std::string operation = request.matches[2];
                    if (ScriptedAnswers::play("tamrel-" + operation, response))
                        return;
                    const QJsonObject answer{{"compartment", QString::fromStdString(request.matches[1])},
                                             {"operation", QString::fromStdString(operation)},
                                             {"body", QString::fromStdString(request.body)}};
                    response.set_header("Cache-Control", "max-age = 3600");
                    response.set_content(QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString(),
                                         "application/json");
                });
}

}  // namespace Standin
