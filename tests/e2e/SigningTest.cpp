// The device credentials' road in two real processes against the stand-in, which checks every
// signature with the public half of the test key: a renderer hands the credentials over through
// "credentials://", then its compartment-style request leaves through "reqsign", signed by the
// browser, and is accepted.
#define CPPHTTPLIB_OPENSSL_SUPPORT
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <httplib.h>

#include <cstdlib>
#include <memory>

#include "app/ProgramFixture.h"
#include "support/StandinGet.h"
#include "e2e/ProgramPaths.h"
#include "support/BuildPaths.h"
#include "support/StandinStart.h"

using namespace Vorlyn;
using Fixture::Program;
using Fixture::standinGet;

namespace {

// The stand-in in a throw-away profile, and the application's inputs in the environment.
class Signing : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_standin.waitForLine({"port "})) << m_standin.text();
        port = m_standin.lines()[m_standin.findLine({"port "})].mid(5).toInt();
        const std::string certs = Vorlyn::Fixture::buildPath(TARSEK_TEST_CERTS_IN_BUILD);
        setenv("SIGNING_TEST_TOKEN_FILE", (certs + "/device.token").c_str(), 1);
        setenv("SIGNING_TEST_KEY_FILE", (certs + "/signing.key").c_str(), 1);
        setenv("SIGNING_TEST_URL", "https://www.tarsek.com/tamrel/echo", 1);
    }
    void TearDown() override { unsetenv("SIGNING_TEST_FENX_URL"); }

    // The two-process application with its service hosts mapped to the stand-in.
    std::unique_ptr<Program> startApp() const {
        return std::make_unique<Program>(Vorlyn::Fixture::qBuildPath(SIGNING_TEST_APP_IN_BUILD),
                                         QStringList{QStringLiteral("--host-resolver-rules=MAP * 127.0.0.1:%1").arg(port),
                                                     E2e::kExtraCaOption});
    }

    Fixture::Profile profile;
    int port = 0;

private:
    Program m_standin{Fixture::standinRunner(), Fixture::standinArguments()};
};

TEST_F(Signing, ARendererHandsOverTheCredentialsAndItsRequestLeavesSigned) {
    const std::unique_ptr<Program> started = startApp();
    Program& app = *started;
    ASSERT_TRUE(app.waitForLine({"R:signed "})) << app.text();
    EXPECT_EQ(app.finish(), 0) << app.text();

    EXPECT_GE(app.findLine({"R:credentials 200"}), 0) << app.text();
    EXPECT_GE(app.findLine({"R:sent as reqsign://www.tarsek.com/tamrel/echo"}), 0) << app.text();
    const QString answer = app.lines()[app.findLine({"R:signed "})].section(' ', 2);
    EXPECT_TRUE(app.lines()[app.findLine({"R:signed "})].startsWith("R:signed 200 ")) << app.text();
    const QJsonObject echoed = QJsonDocument::fromJson(answer.toUtf8()).object();
    EXPECT_EQ(echoed["target"].toString(), "/tamrel/echo");
    EXPECT_EQ(echoed["body"].toString(), "{\"sectionId\":\"home\"}");

    const QJsonArray verdicts = QJsonDocument::fromJson(QByteArray::fromStdString(standinGet(port, "/standin/received/signed"))).array();
    ASSERT_EQ(verdicts.size(), 1) << standinGet(port, "/standin/received/signed");
    EXPECT_EQ(verdicts[0]["verdict"].toString(), "accepted");
    EXPECT_EQ(verdicts[0]["method"].toString(), "POST");

    QFile token(Vorlyn::Fixture::qBuildPath(TARSEK_TEST_CERTS_IN_BUILD "/device.token"));
    ASSERT_TRUE(token.open(QIODevice::ReadOnly));
    EXPECT_EQ(app.text().find(token.readAll().toStdString()), std::string::npos) << "no process logs the token";
    EXPECT_EQ(app.text().find("PRIVATE KEY"), std::string::npos);
}

// The player's road to a stream manifest: the renderer asks "fenx://getHLSManifest/..." and the
// browser's handler answers it from the stand-in's manifest service, signed.
TEST_F(Signing, ARendererFetchesAManifestThroughTheBrowsersFenxHandler) {
    setenv("SIGNING_TEST_FENX_URL", "fenx://getHLSManifest/C7/B00TONE/256", 1);
    const std::unique_ptr<Program> started = startApp();
    Program& app = *started;
    ASSERT_TRUE(app.waitForLine({"R:fenx "})) << app.text();
    EXPECT_EQ(app.finish(), 0) << app.text();

    const QString answer = app.lines()[app.findLine({"R:fenx "})];
    EXPECT_TRUE(answer.startsWith("R:fenx 200 application/vnd.apple.mpegurl expire=true length=")) << app.text();
    EXPECT_GE(app.findLine({"R:fenx| #EXTM3U"}), 0) << app.text();
    EXPECT_GE(app.findLine({"R:fenx| #EXT-X-ENDLIST"}), 0) << app.text();
    EXPECT_GE(app.findLine({"R:fenx| https://www.tarsek.com/standin/hls/tone0.ts"}), 0) << app.text();

    const QJsonArray verdicts = QJsonDocument::fromJson(QByteArray::fromStdString(standinGet(port, "/standin/received/signed"))).array();
    ASSERT_EQ(verdicts.size(), 2) << standinGet(port, "/standin/received/signed");
    EXPECT_EQ(verdicts[1]["target"].toString(), "/fenx/getHLSManifest");
    EXPECT_EQ(verdicts[1]["verdict"].toString(), "accepted");
    const QJsonArray manifests = QJsonDocument::fromJson(QByteArray::fromStdString(standinGet(port, "/standin/received/fenx"))).array();
    ASSERT_EQ(manifests.size(), 1);
    EXPECT_EQ(manifests[0]["body"]["customerId"].toString(), "C7");
    EXPECT_EQ(manifests[0]["body"]["contentId"]["identifier"].toString(), "B00TONE");
}

}  // namespace
