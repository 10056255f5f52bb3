/*
 * Checks manifest requests strictly, records the good ones and answers them with a playlist
 * wrapped in JSON. A request passes the signature check, then headerFault, then bodyFault; the
 * first fault found ends it with a 400, and it is neither recorded nor offered to a script. What
 * passes is recorded under the lock, then answered by the content id's script or else with the
 * playlist HlsTone makes for the request's host.
 */
#include "FenxManifests.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "HlsTone.h"
#include "ScriptedAnswers.h"
#include "SignedServices.h"

namespace Standin {

namespace {

// Why the headers are not those of a manifest request; empty when they are.
std::string headerFault(const httplib::Request& request) {
    const std::pair<const char*, std::string> fixed[] = {
        {"Content-Encoding", "qel-1.0"},
        {"Content-Type", "application/json; charset=UTF-8"},
        // The client sends it with a leading blank, which the header syntax does not keep.
        {"Accept", "application/json, text/javascript, */*"},
        {"X-Qel-Target", "com.tarsek.solvane.SolvaneServiceExternal.getHLSManifest"},
    };
    for (const auto& header : fixed) {
        // The count rejects a header that is missing as well as one sent twice, which the value
        // alone would not show, since get_header_value returns the first. The comparison is exact,
        // letter case and spacing included.
        if (request.get_header_value_count(header.first) != 1 || request.get_header_value(header.first) != header.second)
            return std::string("header ") + header.first + " is not " + header.second;
    }
    return std::string();
}

// Why the body is not a manifest request; empty when it is.
std::string bodyFault(const QJsonObject& body) {
    // A member that is missing or of another type turns into an empty object or array here, so it
    // is reported by the checks below and needs no test of its own.
    const QJsonObject token = body.value("deviceToken").toObject();
    const QJsonObject content = body.value("contentId").toObject();
    const QJsonArray bitRates = body.value("bitRateList").toArray();
    if (body.value("customerId").toString().isEmpty())
        return "no customerId";
    // The device id has to be a string but may be empty; the type id is checked for its length
    // alone.
    if (token.value("deviceTypeId").toString().size() != 14 || !token.value("deviceId").isString())
        return "deviceToken is not a device type id of 14 characters and a device id";
    if (body.value("clientMetadata").toObject().value("clientId") != "Vorlyn")
        return "clientMetadata.clientId is not Vorlyn";
    // answer uses this one bit rate as the key of its reply, so it must exist and not be empty.
    if (bitRates.size() != 1 || bitRates.at(0).toString().isEmpty())
        return "bitRateList is not one bit rate";
    // The JSON type counts too: uniqueId must be the string "1", and the number 1 is refused. In
    // the same way "https" below must be the JSON value true, not the text "true".
    if (content.value("identifier").toString().isEmpty() || content.value("identifierType") != "VUNO" ||
        content.value("uniqueId") != "1")
        return "contentId is not a VUNO identifier with uniqueId 1";
    if (body.value("hlsVersion") != "V3" || body.value("https") != true)
        return "hlsVersion is not V3 or https is not true";
    return std::string();
}

}  // namespace

void FenxManifests::install(httplib::Server& server) {
    // The prefix is optional and may hold several parts: "/getHLSManifest" and
    // "/a/b/getHLSManifest" both match.
    server.Post(R"((/.*)?/getHLSManifest)", [this](const httplib::Request& request, httplib::Response& response) {
        answer(request, response);
    });
    server.Get("/standin/received/fenx", [this](const httplib::Request&, httplib::Response& response) {
        std::lock_guard<std::mutex> lock(m_mutex);
        response.set_content(QJsonDocument(m_received).toJson(QJsonDocument::Compact).toStdString(), "application/json");
    });
}

void FenxManifests::answer(const httplib::Request& request, httplib::Response& response) {
    if (!SignedServices::admit(request, response))
        return;
    QJsonParseError error{};
    const QJsonDocument parsed = QJsonDocument::fromJson(QByteArray::fromStdString(request.body), &error);
    // Headers are judged before the body, so a request wrong in both is told about its header. The
    // parse error is reported when the headers are right.
    std::string fault = headerFault(request);
    if (fault.empty())
        fault = parsed.isObject() ? bodyFault(parsed.object())
                                  : "the body is not a JSON object: " + error.errorString().toStdString();
    if (!fault.empty()) {
        response.status = 400;
        response.set_content(fault + "\n", "text/plain");
        return;
    }
    const QJsonObject body = parsed.object();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.append(QJsonObject{{"target", QString::fromStdString(request.target)}, {"body", body}});
    }
    const QString contentId = body.value("contentId").toObject().value("identifier").toString();
    // No fallback is passed to the script here, unlike in Compartments; when no script plays, the
    // answer is made below.
    if (ScriptedAnswers::play("fenx-" + contentId.toStdString(), response))
        return;
    // The segment URLs are built on the host the client asked, so it fetches them from the same
    // name. The first call may have to encode the tone before it returns.
    const std::string playlist = HlsTone::playlistOn(request.get_header_value("Host"));
    if (playlist.empty()) {
        response.status = 500;
        response.set_content("the HLS tone cannot be made\n", "text/plain");
        return;
    }
    const QString bitRate = body.value("bitRateList").toArray().at(0).toString();
    const QJsonObject reply{
        {"bitRateManifestPayloadMap", QJsonObject{{bitRate, QJsonObject{{"manifest", QString::fromStdString(playlist)}}}}}};
    response.set_content(QJsonDocument(reply).toJson(QJsonDocument::Compact).toStdString(), "application/json");
}

}  // namespace Standin
