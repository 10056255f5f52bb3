/*
 * Splits the Cookie header a client sent into names and values and returns both forms as JSON,
 * working from the request alone.
 */
#include "CookieEcho.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace Standin {

void CookieEcho::install(httplib::Server& server) {
    server.Get("/standin/cookies", [](const httplib::Request& request, httplib::Response& response) {
        const QString header = QString::fromStdString(request.get_header_value("Cookie"));
        QJsonObject cookies;
        for (const QString& pair : header.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString trimmed = pair.trimmed();
            const int equals = trimmed.indexOf(QLatin1Char('='));
            // The first "=" divides the pair, so "a=b=c" is the name "a" with the value "b=c". A
            // pair without "=" or with an empty name is left out of "cookies" but still shows in
            // "header"; of two pairs with one name, the later stands.
            if (equals > 0)
                cookies.insert(trimmed.left(equals), trimmed.mid(equals + 1));
        }
        const QJsonObject body{{"header", header}, {"cookies", cookies}};
        response.set_header("Cache-Control", "no-store");
        response.set_content(QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(),
                             "application/json; charset=utf-8");
    });
}

}  // namespace Standin
