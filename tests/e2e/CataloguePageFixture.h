#pragma once
// The catalogue's end-to-end runs: a stand-in on a start page of pages/e2e-catalogue*.html, whose
// script (e2e-catalogue.js) writes what the page sees as console lines ("catalogue: <fact>"), and
// the client run on it until the page says "catalogue: done", then quit.
// Thread: the test's.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/ProgramFixture.h"
#include "support/StandinGet.h"

class CataloguePageFixture : public ::testing::Test {
protected:
    void startStandin(const char* page) {
        m_standin = std::make_unique<Vorlyn::Fixture::Program>(QStringLiteral(TARSEK_STANDIN),
                                                               QStringList{"--start-page", page});
        ASSERT_TRUE(m_standin->waitForLine({"port "})) << m_standin->text();
        m_port = m_standin->lines()[m_standin->findLine({"port "})].mid(5).toInt();
    }
    bool script(const std::string& name, const std::vector<std::string>& answers) {
        return Vorlyn::Fixture::standinScript(m_port, name, answers);
    }
    // Runs the client on the page until it says it is done, then quits it; the page's lines, the
    // browser's log lines in `log`, and when asked all the client printed in `clientLines`.
    QStringList runPage(QStringList& log, QStringList* clientLines = nullptr) {
        using Vorlyn::Fixture::Program;
        auto client = std::make_unique<Program>(
            QStringLiteral(TARSEK_MUSIC_OBSERVED),
            QStringList{QStringLiteral("--host-resolver-rules=MAP * 127.0.0.1:%1").arg(m_port),
                        QStringLiteral("--extra-ca-file=" TARSEK_TEST_CERTS "/ca.pem")});
        EXPECT_TRUE(client->waitForLine({"B:log ", " : JsConsole : ", "catalogue: done"}, 60000)) << client->text();
        Program killer(QStringLiteral(TARSEK_MUSIC), {"--killAll"});
        EXPECT_EQ(killer.finish(), 0) << killer.text();
        EXPECT_EQ(client->finish(), 0) << client->text();
        QStringList said;
        for (const QString& line : client->lines()) {
            if (line.startsWith("B:log ") && line.contains(" : JsConsole : ") && line.contains("catalogue: "))
                said << line.section("catalogue: ", 1);
            else if (line.startsWith("B:log "))
                log << line;
        }
        EXPECT_TRUE(client->findLine({"B:log ", " : JsError : "}) < 0) << client->text();
        if (clientLines)
            *clientLines = client->lines();
        return said;
    }
    static std::string value(const QStringList& said, const QString& prefix) {
        for (const QString& line : said)
            if (line.startsWith(prefix + ' '))
                return line.mid(prefix.size() + 1).toStdString();
        return "(no line " + prefix.toStdString() + ")";
    }

    Vorlyn::Fixture::Profile profile;
    std::unique_ptr<Vorlyn::Fixture::Program> m_standin;
    int m_port = 0;
};
