/*
 * Plays a lyrics server for client tests: it checks a request, records it, and answers with a
 * scripted or a generated body. The checks run in order of host, signature, then target and body,
 * and the first that fails ends the request unrecorded. Recording comes before the scripted
 * answer, so requests that are made to fail on purpose still show up in the record. The record is
 * shared by the posting and the reading handler, both of which take the same lock.
 */
#include "LyricsService.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "ScriptedAnswers.h"
#include "SignedServices.h"

namespace Standin {

namespace {

const char kTarget[] = "com.tarsek.musicvyst.MusicVystService.getLyricsByTrackVunoBatch";

// Position 0 nests the two identifiers in an object and position 1 puts them beside the lyrics, so
// a request for two tracks already exercises both forms. A list entry that is no object yields
// empty identifiers.
QJsonObject lyricsOf(const QJsonObject& track, int position) {
    const QString vuno = track.value("vuno").toString();
    const QString marketplaceId = track.value("marketplaceId").toString();
    QJsonObject element{{"lyrics", "Lyrics of " + vuno}};
    if (position % 2 == 0) {
        element.insert("trackVunoAndMarketplace", QJsonObject{{"vuno", vuno}, {"marketplaceId", marketplaceId}});
    } else {
        element.insert("vuno", vuno);
        element.insert("marketplaceId", marketplaceId);
    }
    return element;
}

}  // namespace

void LyricsService::install(httplib::Server& server) {
    // The total size of each body: the filler is shortened by the JSON around it, so the valid
    // answer is exactly 50,000,000 bytes too.
    constexpr size_t kLong = 50 * 1000 * 1000;
    m_scripted.addMadeBody("lyrics-50mb", [] {
        const std::string head = R"({"lyricsResponseList":[{"vuno":"F","marketplaceId":"M","lyrics":")";
        const std::string tail = R"("}]})";
        return head + std::string(kLong - head.size() - tail.size(), 'a') + tail;
    }, "application/json");
    m_scripted.addMadeBody("junk-50mb", [] { return std::string(kLong, 'x'); }, "application/json");
    server.Post("/", [this](const httplib::Request& request, httplib::Response& response) { answer(request, response); });
    server.Get("/standin/received/lyrics", [this](const httplib::Request&, httplib::Response& response) {
        std::lock_guard<std::mutex> lock(m_mutex);
        response.set_content(QJsonDocument(m_received).toJson(QJsonDocument::Compact).toStdString(), "application/json");
    });
}

void LyricsService::answer(const httplib::Request& request, httplib::Response& response) {
    const std::string host = request.get_header_value("Host");
    // True only when the host begins with "vyst."; finding it further on does not count.
    if (host.rfind("vyst.", 0) != 0) {
        response.status = 404;
        response.set_content("no lyrics service on " + host + "\n", "text/plain");
        return;
    }
    // On refusal nothing is added here, so the response stays as admit left it.
    if (!SignedServices::admit(request, response))
        return;
    const QJsonDocument parsed = QJsonDocument::fromJson(QByteArray::fromStdString(request.body));
    std::string fault;
    if (request.get_header_value("X-Qel-Target") != kTarget)
        fault = std::string("X-Qel-Target is not ") + kTarget;
    else if (!parsed.isObject() || !parsed.object().value("trackVunosAndMarketplaceList").isArray())
        fault = "the body is not a lyrics request";
    if (!fault.empty()) {
        response.status = 400;
        response.set_content(fault + "\n", "text/plain");
        return;
    }
    QJsonObject headers;
    // A header the request lacks is recorded as an empty string, so each record has the same five
    // keys.
    for (const char* name : {"Origin", "referer", "Content-Type", "Content-Encoding", "X-Qel-Target"})
        headers.insert(name, QString::fromStdString(request.get_header_value(name)));
    {
        // The lock covers the append alone and is released before the answer is played or built,
        // so a slow answer does not hold up other requests or the reading of the record.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.append(QJsonObject{{"host", QString::fromStdString(host)},
                                      {"target", QString::fromStdString(request.target)},
                                      {"headers", headers},
                                      {"body", QString::fromStdString(request.body)}});
    }
    if (ScriptedAnswers::play("lyrics", response))
        return;
    QJsonArray elements;
    const QJsonArray tracks = parsed.object().value("trackVunosAndMarketplaceList").toArray();
    for (int i = 0; i < tracks.size(); ++i)
        elements.append(lyricsOf(tracks.at(i).toObject(), i));
    response.set_content(QJsonDocument(QJsonObject{{"lyricsResponseList", elements}}).toJson(QJsonDocument::Compact).toStdString(),
                         "application/json");
}

}  // namespace Standin
