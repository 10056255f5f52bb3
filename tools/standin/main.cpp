// The stand-in of the service's web services: an HTTPS server on loopback for the demo and the
// tests (README.md). It prints "port <n>" once it listens, then one "request <method> <path>
// <status>" line per answered request; a start failure is one "standin: ..." line on standard
// error and exit code 1. It runs until it is ended by a signal.
#include <QCoreApplication>

#include <cstdio>
#include <string>

#include "Endpoints.h"
#include "Options.h"
#include "ServiceCertificate.h"

#ifdef STANDIN_SERVES_TESTS
#include "support/TestServer.h"
#endif

namespace {

int fail(const std::string& reason) {
    std::fprintf(stderr, "standin: %s\n", reason.c_str());
    return 1;
}

}  // namespace

int main(int argc, char* argv[]) {
#ifdef STANDIN_SERVES_TESTS
    if (!TestServer::serveIfAsked(argc, argv))
        return 0;
#endif
    QCoreApplication application(argc, argv);
    Standin::Options options;
    options.certs =
        (QCoreApplication::applicationDirPath() + QStringLiteral("/" STANDIN_CERTS_FROM_PROGRAM)).toStdString();
    std::string error;
    if (!Standin::Options::parse(application.arguments(), options, error))
        return fail(error);

    Standin::ServiceCertificate certificate;
    if (!certificate.make(options.certs, Standin::ServiceCertificate::serviceHosts(), error))
        return fail(error);
    httplib::SSLServer server(certificate.certificate(), certificate.key());
    if (!server.is_valid())
        return fail("the TLS server cannot start");
    // Headers and body leave in separate writes; held back by Nagle's algorithm, the body would
    // wait for the client's delayed acknowledgement (some 40 ms on loopback) on every answer.
    server.set_tcp_nodelay(true);
    // The library gives a handshake or a request five seconds, which a sanitized client on a busy
    // machine took longer than: the stand-in closed the connection and the request failed with
    // ERR_CONNECTION_RESET (the service clients ask again). The limits of reading and writing are
    // those of a loaded machine; an idle kept-alive connection still closes after five seconds.
    server.set_read_timeout(120);
    server.set_write_timeout(120);
    server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
        std::printf("request %s %s %d\n", request.method.c_str(), request.path.c_str(), response.status);
        std::fflush(stdout);
    });
    const auto endpoints = Standin::makeEndpoints(options);
    for (const auto& endpoint : endpoints)
        endpoint->install(server);

    const int port = options.port == 0 ? server.bind_to_any_port("127.0.0.1")
                                       : (server.bind_to_port("127.0.0.1", options.port) ? options.port : -1);
    if (port <= 0)
        return fail("cannot listen on 127.0.0.1:" + std::to_string(options.port));
    std::printf("port %d\n", port);
    std::fflush(stdout);
    return server.listen_after_bind() ? 0 : fail("the server stopped");
}
