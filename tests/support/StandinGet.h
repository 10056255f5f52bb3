#pragma once
// What the stand-in service on loopback `port` answers to GET `path`, asked as www.tarsek.com with
// its certificate verified against the test authority; every wait has the fixtures' deadline.
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>

#include <chrono>
#include <string>

#include "Util/ProcessSupport.h"

namespace Vorlyn::Fixture {

// The answer's body, or "(no answer)".
inline std::string standinGet(int port, const std::string& path) {
    httplib::SSLClient client("www.tarsek.com", port);
    client.set_hostname_addr_map({{"www.tarsek.com", "127.0.0.1"}});
    client.set_ca_cert_path(TARSEK_TEST_CERTS "/ca.pem");
    client.enable_server_certificate_verification(true);
    client.set_connection_timeout(std::chrono::milliseconds(kWaitMs));
    client.set_read_timeout(std::chrono::milliseconds(kWaitMs));
    const httplib::Result result = client.Get(path);
    return result ? result->body : "(no answer)";
}

}  // namespace Vorlyn::Fixture
