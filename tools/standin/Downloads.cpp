/*
 * Answers downloads whose size, speed and failures are set by the query, and hands out the
 * device's token and key from the certs folder. A request with "status" is answered at once and
 * its size, type and pacing are ignored. Otherwise httplib calls the content provider with a
 * growing offset, one block a call, until the size is reached or the provider returns false. The
 * provider keeps no state but its copied parameters: the offset decides what it does.
 */
#include "Downloads.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>

namespace Standin {

namespace {

constexpr size_t kBlock = 16 * 1024;
constexpr int kStallMs = 20000;

// The fallback is for an absent parameter. A value that does not start with a number gives 0, as
// strtoull does.
size_t sizeParam(const httplib::Request& request, const char* name, size_t fallback) {
    return request.has_param(name) ? size_t(std::strtoull(request.get_param_value(name).c_str(), nullptr, 10)) : fallback;
}

void download(const httplib::Request& request, httplib::Response& response) {
    if (request.has_param("status")) {
        response.status = std::atoi(request.get_param_value("status").c_str());
        if (request.has_param("realm"))
            response.set_header("WWW-Authenticate", "Basic realm=\"" + request.get_param_value("realm") + "\"");
        response.set_content("status " + request.get_param_value("status") + "\n", "text/plain");
        return;
    }
    const size_t size = sizeParam(request, "size", 0);
    // The largest size_t is a point no offset reaches, so the provider needs no separate test for
    // an absent parameter.
    const size_t stallAfter = sizeParam(request, "stallAfter", size_t(-1));
    const size_t cutAfter = sizeParam(request, "cutAfter", size_t(-1));
    const int paceMs = int(sizeParam(request, "pace", 0));
    const std::string type = request.has_param("type") ? request.get_param_value("type") : "application/octet-stream";
    if (request.has_param("attachment"))
        response.set_header("Content-Disposition", "attachment; filename=\"" + request.get_param_value("attachment") + "\"");
    if (size == 0) {
        response.set_content("", type);
        return;
    }
    response.set_content_provider(
        size, type,
        [size, stallAfter, cutAfter, paceMs](size_t offset, size_t, httplib::DataSink& sink) {
            // The cut is tested before the stall: with both at one offset the connection drops
            // without the wait.
            if (offset >= cutAfter)
                return false;
            if (offset >= stallAfter) {
                std::this_thread::sleep_for(std::chrono::milliseconds(kStallMs));
                return false;
            }
            if (paceMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(paceMs));
            // A block also ends at the stall or cut point, so exactly that many bytes go out
            // first. With size=40000 and stallAfter=20000 the blocks are 0 to 16384 and 16384 to
            // 20000, and the next call stalls.
            const size_t end = std::min({size, offset + kBlock, stallAfter, cutAfter});
            std::string block(end - offset, '\0');
            for (size_t i = 0; i < block.size(); ++i)
                block[i] = char((offset + i) % 251);
            return sink.write(block.data(), block.size());
        });
}

// Trimming drops a line end at the close of the file; a file that cannot be opened gives an empty
// string, not an error.
QString fileText(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

}  // namespace

Downloads::Downloads(std::string certs) : m_certs(std::move(certs)) {}

void Downloads::install(httplib::Server& server) {
    server.Get("/standin/download", download);
    server.Get("/standin/device-registration", [this](const httplib::Request&, httplib::Response& response) {
        const QJsonObject device{{"oxuToken", fileText(m_certs + "/device.token")},
                                 {"signingKey", fileText(m_certs + "/signing.key")}};
        response.set_content(QJsonDocument(device).toJson(QJsonDocument::Compact).toStdString(), "application/json");
    });
}

}  // namespace Standin
