/*
 * Gates protected routes behind the signature check and answers the token exchange and the echo.
 * install() puts the instance into a process-wide pointer and the static admit() goes through it,
 * so that handlers of other classes, such as WendaxLibrary's, need no reference to the object. A
 * handler calls admit() first and returns at once on false, because the 403 is then already
 * written. The record array is appended to by check() and read by its route, both under the same
 * lock.
 */
#include "SignedServices.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>

namespace Standin {

namespace {

// Not owned: the installed instance must outlive the requests served. While it is null admit()
// refuses every request.
std::atomic<SignedServices*> current{nullptr};

std::string compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

}  // namespace

void SignedServices::install(httplib::Server& server) {
    current = this;
    server.Post("/auth/token", exchangeToken);
    server.Get("/tamrel/echo", echo);
    server.Post("/tamrel/echo", echo);
    server.Get("/standin/received/signed", [this](const httplib::Request&, httplib::Response& response) {
        std::lock_guard<std::mutex> lock(m_mutex);
        response.set_content(QJsonDocument(m_received).toJson(QJsonDocument::Compact).toStdString(), "application/json");
    });
}

bool SignedServices::admit(const httplib::Request& request, httplib::Response& response) {
    SignedServices* services = current;
    if (services)
        return services->check(request, response);
    response.status = 403;
    response.set_content("signature check failed: the stand-in checks no signatures\n", "text/plain");
    return false;
}

bool SignedServices::check(const httplib::Request& request, httplib::Response& response) {
    // The verification runs before the lock is taken, so requests on several threads wait for each
    // other only while a record is appended.
    const std::string fault = m_check.fault(request);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.append(QJsonObject{{"method", QString::fromStdString(request.method)},
                                      {"target", QString::fromStdString(request.target)},
                                      {"verdict", fault.empty() ? QStringLiteral("accepted") : QString::fromStdString(fault)}});
    }
    if (fault.empty())
        return true;
    response.status = 403;
    response.set_content("signature check failed: " + fault + "\n", "text/plain");
    return false;
}

void SignedServices::exchangeToken(const httplib::Request& request, httplib::Response& response) {
    if (!admit(request, response))
        return;
    const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
    // A body that is not a JSON object parses to an empty object, whose missing fields equal none
    // of these strings, so it ends in the 400 below.
    const bool exchange = body.value("requested_token_type") == "refresh_token" &&
                          body.value("source_token_type") == "quask_token" && body.value("app_name") == "Vorlyn" &&
                          !body.value("app_version").toString().isEmpty();
    if (!exchange || body.value("source_token").toString().toStdString() != request.get_header_value("x-oxu-token")) {
        response.status = 400;
        response.set_content("the body is not a token exchange for the request's device token\n", "text/plain");
        return;
    }
    response.set_content(compact({{"token_type", "refresh_token"},
                                  {"refresh_token", "tsk-refresh-standin"},
                                  {"expires_in", 3600}}),
                         "application/json");
}

void SignedServices::echo(const httplib::Request& request, httplib::Response& response) {
    if (!admit(request, response))
        return;
    response.status = request.has_param("status") ? QString::fromStdString(request.get_param_value("status")).toInt() : 200;
    // toInt() gives 0 for text that is not a number: "503" is answered as 503, while "abc" and
    // "700" both become 400. The JSON body is sent in either case.
    if (response.status < 100 || response.status > 599)
        response.status = 400;
    response.set_header("X-Standin-Echo", "1");
    response.set_content(compact({{"method", QString::fromStdString(request.method)},
                                  {"target", QString::fromStdString(request.target)},
                                  {"body", QString::fromStdString(request.body)}}),
                         "application/json");
}

}  // namespace Standin
