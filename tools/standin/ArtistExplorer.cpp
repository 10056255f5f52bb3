/*
 * Serves the explorer's page and keeps a record: a request is recorded before anything answers it,
 * so one met by a scripted failure counts too.
 */
#include "ArtistExplorer.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "ScriptedAnswers.h"

namespace Standin {

void ArtistExplorer::install(httplib::Server& server) {
    server.Get(R"(/gp/tonvik/explorer-artist/(.*))",
               [this](const httplib::Request& request, httplib::Response& response) { answer(request, response); });
    server.Get("/standin/received/explorer", [this](const httplib::Request&, httplib::Response& response) {
        std::lock_guard<std::mutex> lock(m_mutex);
        response.set_content(QJsonDocument(m_received).toJson(QJsonDocument::Compact).toStdString(), "application/json");
    });
}

void ArtistExplorer::answer(const httplib::Request& request, httplib::Response& response) {
    {
        // The lock ends with this block, so a scripted answer that takes long does not keep other
        // workers from recording.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.append(QString::fromStdString(request.target));
    }
    if (ScriptedAnswers::play("explorer-artist", response))
        return;
    // The server matches the decoded path, so a request ending in A%2FB is recorded that way but
    // answered with "A/B".
    const QJsonObject page{{"contributorVuno", QString::fromStdString(request.matches[1])},
                           {"bio", QStringLiteral("A stand-in artist of the explorer")}};
    response.set_content(QJsonDocument(page).toJson(QJsonDocument::Compact).toStdString(), "application/json");
}

}  // namespace Standin
