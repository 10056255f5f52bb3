#pragma once
// What the stand-in service on loopback `port` answers to GET `path`, asked as www.tarsek.com with
// its certificate verified against the test authority, and the scripting of its answers; every
// wait has the fixtures' deadline.
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>

#include <QUrl>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/BuildPaths.h"
#include "Util/ProcessSupport.h"

namespace Vorlyn::Fixture {

inline std::unique_ptr<httplib::SSLClient> standinClient(int port) {
    auto client = std::make_unique<httplib::SSLClient>("www.tarsek.com", port);
    client->set_hostname_addr_map({{"www.tarsek.com", "127.0.0.1"}});
    client->set_ca_cert_path(Vorlyn::Fixture::buildPath(TARSEK_TEST_CERTS_IN_BUILD "/ca.pem"));
    client->enable_server_certificate_verification(true);
    client->set_connection_timeout(std::chrono::milliseconds(kWaitMs));
    client->set_read_timeout(std::chrono::milliseconds(kWaitMs));
    return client;
}

// The answer's body, or "(no answer)".
inline std::string standinGet(int port, const std::string& path) {
    const httplib::Result result = standinClient(port)->Get(path);
    return result ? result->body : "(no answer)";
}

// Scripts the answers of `name` (POST /standin/script/<name>), each with the header
// "Cache-Control: max-age = 3600"; false when the stand-in did not keep them.
inline bool standinScript(int port, const std::string& name, const std::vector<std::string>& answers) {
    std::string query = "header=" + QUrl::toPercentEncoding(QStringLiteral("Cache-Control:max-age = 3600")).toStdString();
    for (const std::string& answer : answers)
        query += "&answer=" + QUrl::toPercentEncoding(QString::fromStdString(answer)).toStdString();
    const httplib::Result result = standinClient(port)->Post("/standin/script/" + name + "?" + query, "", "text/plain");
    return result && result->status == 200;
}

}  // namespace Vorlyn::Fixture
