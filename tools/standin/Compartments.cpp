/*
 * Records the calls that pass the signature check and answers them through layers of scripts. An
 * admitted call is appended to m_received, then offered to the script of its rank type (getTop
 * alone), next to the operation's script, and last to the built-in answer, with each layer handed
 * to the one before it as its fallback. The handlers hold this, so the object must outlive the
 * server's use of them.
 */
#include "Compartments.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "ScriptedAnswers.h"
#include "SignedServices.h"
#include "TopLists.h"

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
        // The lock covers the append alone. The call is recorded before it is answered, so it is
        // listed even when a script then answers with an error status.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.append(call);
    }
    const auto serve = [&](httplib::Response& answer) {
        // A script's own header stands.
        if (!answer.has_header("Cache-Control"))
            answer.set_header("Cache-Control", "max-age = 3600");
        if (operation == "getTop")
            answer.set_content(topListsAnswer(request.body), "application/json");
        else
            answer.set_content(QJsonDocument(call).toJson(QJsonDocument::Compact).toStdString(), "application/json");
    };
    const auto play = [&](httplib::Response& answer) {
        if (!ScriptedAnswers::play("tamrel-" + operation, answer, serve))
            serve(answer);
    };
    // The top lists of one rank type may have answers of their own: a page that asks for two at once
    // cannot tell which of its requests arrives first. "serve" there is the operation's answer.
    if (operation == "getTop") {
        // A body that is not JSON, or has no rankType string, gives an empty rankType, so the name
        // tried is "tamrel-getTop-". When no script plays under the name, control goes on to the
        // operation's own answer.
        const QString rankType = QJsonDocument::fromJson(QByteArray::fromStdString(request.body))["rankType"].toString();
        if (ScriptedAnswers::play("tamrel-getTop-" + rankType.toStdString(), response, play))
            return;
    }
    play(response);
}

}  // namespace Standin
