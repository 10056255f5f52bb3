// The stand-in service's own start: what it refuses to start with says why on standard error and
// ends with exit code 1, and the certificate it makes is one a client that trusts the test
// authority verifies for the service's hosts; it refuses stale signatures; its HLS tone is one a
// player can read.
#define CPPHTTPLIB_OPENSSL_SUPPORT
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <brotli/decode.h>
#include <zlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/ProgramFixture.h"
#include "e2e/ProgramPaths.h"
#include "audio/M3UParser.h"
#include "audio/MPEG2TSFilter.h"
#include "support/StandinGet.h"
#include "support/BuildPaths.h"
#include "support/StandinStart.h"

using namespace Vorlyn;
using Fixture::Program;

namespace {

TEST(Standin, ABadStartSaysWhyAndEndsWithOne) {
    Fixture::Profile profile;
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost));
    QTemporaryDir empty;
    QTemporaryDir garbled;
    for (const char* name : {"ca.pem", "ca.key"}) {
        QFile file(garbled.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a certificate\n");
    }
    const struct {
        QStringList options;
        QString reason;
    } cases[] = {
        {{"--port", "65536"}, "standin: --port takes a number from 0 to 65535"},
        {{"--start-page-status", "abc"}, "standin: --start-page-status takes a number from 100 to 599"},
        {{"--start-page-delay-ms", "-1"}, "standin: --start-page-delay-ms takes a number from 0 to 3600000"},
        {{"--start-page-gzip", "zip"}, "standin: --start-page-gzip takes text or nodes"},
        {{"--start-page-coding", "lzma"}, "standin: --start-page-coding takes gzip, deflate or brotli"},
        {{"--no-such-option"}, "standin: Unknown option 'no-such-option'."},
        {{"webapp"}, "standin: unexpected argument webapp"},
        {{"--certs", empty.path()}, "standin: cannot read the test authority's ca.pem and ca.key in " + empty.path()},
        {{"--certs", garbled.path()},
         "standin: the test authority's files in " + garbled.path() + " hold no certificate or key"},
        {{"--port", QString::number(taken.serverPort())},
         "standin: cannot listen on 127.0.0.1:" + QString::number(taken.serverPort())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.join(' ').toStdString());
        Program standin(Fixture::standinRunner(), Fixture::standinArguments(c.options));
        EXPECT_EQ(standin.finish(), 1) << standin.text();
        EXPECT_EQ(standin.errors(), QStringList{c.reason});
        EXPECT_EQ(standin.findLine({"port "}), -1) << standin.text();
    }
}

// What a client that trusts the test authority gets for the demo's data from the stand-in on `port`
// under the name `host`, mapped to loopback: "200", or why it got nothing.
std::string fetchAs(const std::string& host, int port) {
    httplib::SSLClient client(host, port);
    client.set_hostname_addr_map({{host, "127.0.0.1"}});
    client.set_ca_cert_path(Vorlyn::Fixture::buildPath(TARSEK_TEST_CERTS_IN_BUILD "/ca.pem"));
    client.enable_server_certificate_verification(true);
    client.set_connection_timeout(std::chrono::milliseconds(Fixture::kWaitMs));
    client.set_read_timeout(std::chrono::milliseconds(Fixture::kWaitMs));
    const httplib::Result result = client.Get("/gp/tonvik/cloud/mp3/demo-data.json");
    return result ? std::to_string(result->status) : httplib::to_string(result.error());
}

// Whether a connection to `port` on loopback is refused: nothing listens there.
bool refusedOn(int port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool refused = ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
                         errno == ECONNREFUSED;
    ::close(socket);
    return refused;
}

int startedOn(Program& standin) {
    EXPECT_TRUE(standin.waitForLine({"port "})) << standin.text();
    const int at = standin.findLine({"port "});
    return at < 0 ? 0 : standin.lines()[at].mid(5).toInt();
}

// The certificate names the hosts of the client's domain configuration: the built-in ones, or
// those of the configuration file, without their ports; no other name.
TEST(Standin, ItsCertificateIsVerifiedForTheServiceHostsAndNoOther) {
    Fixture::Profile profile;
    QTemporaryDir folder;
    const QString config = folder.filePath("service.ini");
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[production]\nen_US=listen.tarsek.com:8443\n");
    file.close();
    const struct {
        bool configured;
        std::string host;
        bool verified;
    } cases[] = {
        {false, "www.tarsek.com", true},
        {false, "www.tarsek.de", true},
        {false, "gamma.tarsek.co.uk", true},
        {false, "listen.tarsek.com", false},
        {false, "music.elsewhere.test", false},
        {true, "listen.tarsek.com", true},
        {true, "www.tarsek.fr", true},
        {true, "music.elsewhere.test", false},
    };
    for (const bool configured : {false, true}) {
        if (configured)
            setenv("TARSEK_SERVICE_CONFIG", config.toUtf8().constData(), 1);
        Program standin(Fixture::standinRunner(), Fixture::standinArguments());
        const int port = startedOn(standin);
        unsetenv("TARSEK_SERVICE_CONFIG");
        ASSERT_GT(port, 0);
        for (const auto& c : cases) {
            if (c.configured != configured)
                continue;
            SCOPED_TRACE(c.host + (configured ? " (configured)" : ""));
            EXPECT_EQ(fetchAs(c.host, port),
                      c.verified ? "200" : httplib::to_string(httplib::Error::SSLServerVerification));
        }
    }
}

// A request to /tamrel/echo signed with the test build's device key as of `stamp`: the signed text
// made here, apart from the client's signer.
httplib::Result signedEcho(int port, const QDateTime& stamp) {
    QFile keyFile(Vorlyn::Fixture::qBuildPath(TARSEK_TEST_CERTS_IN_BUILD "/signing.key"));
    QFile tokenFile(Vorlyn::Fixture::qBuildPath(TARSEK_TEST_CERTS_IN_BUILD "/device.token"));
    if (!keyFile.open(QIODevice::ReadOnly) || !tokenFile.open(QIODevice::ReadOnly))
        return httplib::Result(nullptr, httplib::Error::Unknown);
    const QByteArray key = keyFile.readAll();
    const std::string token = tokenFile.readAll().trimmed().toStdString();
    const std::string time = stamp.toUTC().toString("yyyy-MM-ddTHH:mm:ss").toStdString() + "Z";
    const std::string corpus = "GET\n/tamrel/echo\n" + time + "\n\n" + token;
    BIO* reader = BIO_new_mem_buf(key.constData(), key.size());
    EVP_PKEY* privateKey = PEM_read_bio_PrivateKey(reader, nullptr, nullptr, nullptr);
    BIO_free(reader);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    std::string signature(privateKey ? size_t(EVP_PKEY_size(privateKey)) : 0, '\0');
    size_t length = signature.size();
    const bool signedOk = privateKey && context &&
                          EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, privateKey) == 1 &&
                          EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                                         reinterpret_cast<const unsigned char*>(corpus.data()), corpus.size()) == 1;
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(privateKey);
    if (!signedOk)
        return httplib::Result(nullptr, httplib::Error::Unknown);
    signature.resize(length);
    httplib::SSLClient client("www.tarsek.com", port);
    client.set_hostname_addr_map({{"www.tarsek.com", "127.0.0.1"}});
    client.set_ca_cert_path(Vorlyn::Fixture::buildPath(TARSEK_TEST_CERTS_IN_BUILD "/ca.pem"));
    client.enable_server_certificate_verification(true);
    client.set_read_timeout(std::chrono::milliseconds(Fixture::kWaitMs));
    const std::string value = QByteArray::fromStdString(signature).toBase64().toStdString() + ":" + time;
    return client.Get("/tamrel/echo", {{"x-oxu-alg", "SHA256withRSA:1.0"}, {"x-oxu-token", token},
                                       {"x-oxu-signature", value}});
}

// The service refuses a signature whose time stamp lies more than 15 minutes from its clock, so a
// client that signs once and sends the headers again later, or elsewhere, fails against it too.
TEST(Standin, RefusesASignatureMoreThanFifteenMinutesOff) {
    Fixture::Profile profile;
    Program standin(Fixture::standinRunner(), Fixture::standinArguments());
    const int port = startedOn(standin);
    ASSERT_GT(port, 0);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const struct {
        const char* name;
        qint64 offsetSeconds;
        int status;
    } cases[] = {
        {"now", 0, 200},
        {"14 minutes old", -14 * 60, 200},
        {"14 minutes ahead", 14 * 60, 200},
        {"16 minutes old", -16 * 60, 403},
        {"16 minutes ahead", 16 * 60, 403},
        {"a day old", -86400, 403},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const httplib::Result result = signedEcho(port, now.addSecs(c.offsetSeconds));
        ASSERT_TRUE(result) << httplib::to_string(result.error());
        EXPECT_EQ(result->status, c.status) << result->body;
        if (c.status == 403) {
            EXPECT_EQ(result->body, "signature check failed: the time stamp of x-oxu-signature is more than 15 minutes off\n");
        }
    }
}

}  // namespace

namespace {

// The HLS tone as a player reads it: a complete playlist of absolute segment URLs on the host
// asked, segments that hold AAC in transport streams and play as long as the playlist says, the
// last one short.
TEST(Standin, ServesAnHlsToneOfTransportStreamSegments) {
    Fixture::Profile profile;
    Program standin(Fixture::standinRunner(), Fixture::standinArguments());
    const int port = startedOn(standin);
    ASSERT_GT(port, 0);
    httplib::SSLClient client("www.tarsek.com", port);
    client.set_hostname_addr_map({{"www.tarsek.com", "127.0.0.1"}});
    client.set_ca_cert_path(Vorlyn::Fixture::buildPath(TARSEK_TEST_CERTS_IN_BUILD "/ca.pem"));
    client.enable_server_certificate_verification(true);
    client.set_read_timeout(std::chrono::milliseconds(Fixture::kWaitMs));
    const httplib::Result list = client.Get("/standin/hls/tone.m3u8");
    ASSERT_TRUE(list && list->status == 200) << standin.text();
    EXPECT_EQ(list->body.find('\r'), std::string::npos) << "LF line ends";
    M3UParser parser;
    ASSERT_TRUE(parser.parse(list->body) && parser.finish()) << list->body;
    const MediaPlaylist& playlist = parser.playlist();
    ASSERT_EQ(playlist.items().size(), 3u) << list->body;
    EXPECT_NEAR(playlist.totalDuration(), 5.0, 0.1);
    EXPECT_LT(playlist.items().back().duration(), playlist.items().front().duration());
    const std::string prefix = "https://www.tarsek.com:" + std::to_string(port) + "/standin/hls/tone";
    for (size_t i = 0; i < playlist.items().size(); ++i) {
        const PlaylistItem& item = playlist.items()[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(item.url().toStdString(), prefix + std::to_string(i) + ".ts");
        const httplib::Result segment = client.Get("/standin/hls/tone" + std::to_string(i) + ".ts");
        ASSERT_TRUE(segment && segment->status == 200);
        auto buffer = std::make_shared<Audio::SegmentBuffer>(static_cast<int32_t>(i), 0);
        auto builder = std::make_shared<Audio::SegmentBufferBuilder>();
        builder->setSegmentBuffer(buffer);
        Audio::MPEG2TSFilter filter(builder);
        unsigned written = 0;
        filter.write(segment->body.data(), static_cast<unsigned>(segment->body.size()), &written);
        double seconds = 0;
        ASSERT_TRUE(buffer->duration(seconds)) << "the segment holds ADTS AAC of stream type 15";
        EXPECT_NEAR(seconds, item.duration(), 0.1);
    }
    const httplib::Result beyond = client.Get("/standin/hls/tone3.ts");
    ASSERT_TRUE(beyond);
    EXPECT_EQ(beyond->status, 404);
}

// An unattended run's demo page is told that nobody is at the window before its scripts run, so
// that it pops up no menu only a person could close; an attended one is not.
TEST(Standin, TellsTheDemoPageWhenNobodyIsAtTheWindow) {
    Fixture::Profile profile;
    const std::string flag = "<script>window.demoUnattended = true;</script>";
    for (const bool unattended : {false, true}) {
        SCOPED_TRACE(unattended);
        Program standin(Fixture::standinRunner(),
                        Fixture::standinArguments(unattended ? QStringList{"--unattended"} : QStringList{}));
        const int port = startedOn(standin);
        ASSERT_GT(port, 0) << standin.text();
        const std::string page = Fixture::standinGet(port, "/gp/tonvik/cloud/mp3/webapp");
        const size_t at = page.find(flag);
        EXPECT_EQ(at != std::string::npos, unattended) << page;
        if (unattended) {
            EXPECT_LT(at, page.find("<script src=")) << "before the page's own scripts";
        }
    }
}

// `bytes` as a gzip or zlib stream (`gzip`) expands to, or "(not expanded: <why>)": its check sum (and
// length) are checked.
std::string inflated(const std::string& bytes, bool gzip) {
    z_stream z{};
    if (inflateInit2(&z, gzip ? 16 + MAX_WBITS : MAX_WBITS) != Z_OK) return "(not expanded: no inflater)";
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    std::string out;
    int done = Z_OK;
    while (done == Z_OK) {
        char block[65536];
        z.next_out = reinterpret_cast<Bytef*>(block);
        z.avail_out = sizeof block;
        done = inflate(&z, Z_NO_FLUSH);
        out.append(block, sizeof block - z.avail_out);
    }
    const bool whole = done == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return whole ? out : "(not expanded: " + std::to_string(done) + ")";
}

// `bytes` as a brotli stream expands to, or "(not expanded)".
std::string unbrotlied(const std::string& bytes) {
    BrotliDecoderState* decoder = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    size_t inLeft = bytes.size();
    const uint8_t* in = reinterpret_cast<const uint8_t*>(bytes.data());
    std::string out;
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        uint8_t block[65536];
        size_t outLeft = sizeof block;
        uint8_t* next = block;
        result = BrotliDecoderDecompressStream(decoder, &inLeft, &in, &outLeft, &next, nullptr);
        out.append(reinterpret_cast<const char*>(block), sizeof block - outLeft);
    }
    BrotliDecoderDestroyInstance(decoder);
    return result == BROTLI_DECODER_RESULT_SUCCESS && inLeft == 0 ? out : "(not expanded)";
}

// A huge start page sent compressed is one valid stream of its coding, with or without its length:
// it expands to the page it stands for, about that many MiB, from a small part of that on the wire.
TEST(Standin, AHugeStartPageSentCompressedExpandsToThePageItStandsFor) {
    Fixture::Profile profile;
    const char* const kText[] = {"{\"title\":\"xxxx", "xxxx\"}"};
    const char* const kNodes[] = {"<!DOCTYPE html><html><body><p>x</p><p>x</p>", "<p>x</p></body></html>"};
    const struct {
        const char* shape;
        const char* coding;
        bool chunked;
        const char* const* ends;
        const char* header;
    } cases[] = {
        {"text", "gzip", false, kText, "gzip"},
        {"nodes", "gzip", true, kNodes, "gzip"},
        {"nodes", "deflate", false, kNodes, "deflate"},
        {"text", "brotli", false, kText, "br"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.coding) + " " + c.shape);
        QStringList options{"--start-page-huge", "2", "--start-page-gzip", c.shape, "--start-page-coding", c.coding};
        if (c.chunked) options << "--start-page-chunked";
        Program standin(Fixture::standinRunner(), Fixture::standinArguments(options));
        const int port = startedOn(standin);
        ASSERT_GT(port, 0) << standin.text();
        std::unique_ptr<httplib::SSLClient> client = Fixture::standinClient(port);
        client->set_decompress(false);
        const httplib::Result answer = client->Get("/gp/tonvik/cloud/mp3/webapp");
        ASSERT_TRUE(answer) << httplib::to_string(answer.error());
        EXPECT_EQ(answer->get_header_value("Content-Encoding"), c.header);
        EXPECT_EQ(answer->has_header("Content-Length"), !c.chunked);
        const std::string page = std::string(c.header) == "br" ? unbrotlied(answer->body)
                                                               : inflated(answer->body, std::string(c.header) == "gzip");
        const std::string head = c.ends[0], tail = c.ends[1];
        EXPECT_EQ(page.rfind(head, 0), 0u) << page.substr(0, 100);
        EXPECT_EQ(page.size() - std::min(page.size(), tail.size()), page.rfind(tail)) << page.substr(0, 100);
        EXPECT_LE(page.size(), size_t(2) << 20);
        EXPECT_GT(page.size(), (size_t(2) << 20) - 65536) << "whole pieces of 64 KiB";
        EXPECT_LT(answer->body.size() * 500, page.size());
    }
}

// A test ends its stand-in by ending the runner it started: the stand-in forked for it goes with the
// runner, and no test leaves one listening behind.
TEST(Standin, EndsWithTheRunnerThatStartedIt) {
    Fixture::Profile profile;
    int port = 0;
    {
        Program standin(Fixture::standinRunner(), Fixture::standinArguments());
        port = startedOn(standin);
        ASSERT_GT(port, 0) << standin.text();
        EXPECT_FALSE(refusedOn(port)) << "the stand-in listens while its runner runs";
    }
    EXPECT_TRUE(Fixture::pollUntil([port] { return refusedOn(port); }));
}

}  // namespace
