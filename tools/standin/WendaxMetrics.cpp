/*
 * Serves two POST operations through one receive, since they differ only in their name and in
 * where the body keeps the metric's name. A request passes the signature check, then the headers,
 * then the body; the first check to fail decides the answer, and nothing is recorded. One that
 * passes is appended to m_received and then gets its scripted answer or an empty JSON object. The
 * GET route reads the same array under the same lock, as handlers run on several threads at once.
 */
#include "WendaxMetrics.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "ScriptedAnswers.h"
#include "SignedServices.h"
#include "WendaxLibrary.h"

namespace Standin {

namespace {

// Why the request's headers are not those of a metric request of `operation`; empty when they are.
std::string metricsHeaderFault(const std::string& operation, const httplib::Request& request) {
    const std::pair<const char*, std::string> fixed[] = {
        {"Content-Type", "application/json; charset=UTF-8"},
        {"Content-Encoding", "qel-1.0"},
        {"X-Requested-With", "XMLHttpRequest"},
        {"Accept", "application/json, text/javascript, */*; q=0.01"},
        {"X-Qel-Target", WendaxLibrary::kTargetPrefix + operation},
    };
    for (const auto& header : fixed) {
        // The count matters as well as the value: a header sent twice is refused even if its first
        // value is right.
        if (request.get_header_value_count(header.first) != 1 || request.get_header_value(header.first) != header.second)
            return std::string("header ") + header.first + " is not " + header.second;
    }
    const std::string origin = request.get_header_value("Origin");
    if (origin.empty() || origin.find("://") != std::string::npos)
        return "header Origin is not a service domain";
    if (request.get_header_value("Referer") != origin + "/gp/tonvik/cloud/mp3/webapp")
        return "header Referer is not the web application on " + origin;
    // What the reporter adds to each request: its id, and the body's length in UTF-8 bytes.
    static const QRegularExpression requestId(
        QStringLiteral("^vorlynN[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    if (request.get_header_value_count("x-kelq-RequestId") != 1 ||
        !requestId.match(QString::fromStdString(request.get_header_value("x-kelq-RequestId"))).hasMatch())
        return "header x-kelq-RequestId is not vorlynN and a UUID";
    // The size is that of the std::string, so in bytes: {"a":"é"} has 9 characters but needs a
    // Content-Length of 10.
    if (request.get_header_value_count("Content-Length") != 1 ||
        request.get_header_value("Content-Length") != std::to_string(request.body.size()))
        return "header Content-Length is not the body's length in bytes";
    return std::string();
}

// The name a test scripts the answers to a metric under: "wendax-" and its action or event name.
std::string scriptName(const std::string& operation, const QJsonObject& body) {
    // Only the first action of a clientActionList picks the script. Qt gives undefined or empty
    // values for a missing key or an empty array, so such a body ends up under the bare name
    // "wendax-".
    const QString name = operation == "reportEvent"
                             ? body.value("eventName").toString()
                             : body.value("clientActionList").toArray().at(0).toObject().value("actionName").toString();
    return "wendax-" + name.toStdString();
}

}  // namespace

void WendaxMetrics::install(httplib::Server& server) {
    for (const std::string operation : {"reportClientActions", "reportEvent"}) {
        // The operation is captured by copy because the loop's string is gone by the time a
        // request arrives.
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
    std::string fault = metricsHeaderFault(operation, request);
    QJsonParseError error{};
    const QJsonDocument body = QJsonDocument::fromJson(QByteArray::fromStdString(request.body), &error);
    // A header fault found earlier is kept. A body that parses as an array is refused too, as only
    // an object has the keys scriptName looks up.
    if (fault.empty() && !body.isObject())
        fault = "the body is not a JSON object: " + error.errorString().toStdString();
    if (!fault.empty()) {
        response.status = 400;
        response.set_content(fault + "\n", "text/plain");
        return;
    }
    {
        // Recording comes before the scripted answer, so a request that a test lets fail still
        // shows up in the records. The lock ends with this block and is not held while the answer
        // is played.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.append(QJsonObject{{"operation", QString::fromStdString(operation)},
                                      {"requestId", QString::fromStdString(request.get_header_value("x-kelq-RequestId"))},
                                      {"body", body.object()}});
    }
    if (ScriptedAnswers::play(scriptName(operation, body.object()), response))
        return;
    response.set_content("{}", "application/json");
}

}  // namespace Standin
