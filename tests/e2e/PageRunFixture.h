#pragma once
// The end-to-end runs of a module's test page: a stand-in started on the page (one of
// pages/e2e-*.html), its answers scripted, and the observed client run on the page until the page
// says "<name>: done". The page writes what it sees as console lines ("<name>: <fact>"), which the
// browser logs; the catalogue's pages are named "catalogue".
// Thread: the test's main thread.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/ProgramFixture.h"
#include "e2e/ProgramPaths.h"
#include "support/StandinGet.h"
#include "support/StandinStart.h"

namespace Vorlyn::Fixture {

class PageRunFixture : public ::testing::Test {
protected:
    // `name` is the word the page's lines begin with.
    explicit PageRunFixture(const char* name) : m_said(QString::fromLatin1(name) + ": ") {}

    void startStandin(const char* page) {
        m_standin = std::make_unique<Program>(standinRunner(), standinArguments({"--start-page", page}));
        ASSERT_TRUE(m_standin->waitForLine({"port "})) << m_standin->text();
        m_port = m_standin->lines()[m_standin->findLine({"port "})].mid(5).toInt();
    }
    bool script(const std::string& name, const std::vector<std::string>& answers) {
        return standinScript(m_port, name, answers);
    }
    // Runs the client on the page until it says it is done, then quits it; the page's lines, and
    // the browser's other lines (its log and what the observed program says) in `log`.
    QStringList runPage(QStringList& log) {
        auto client = std::make_unique<Program>(
            E2e::kObserved,
            QStringList{QStringLiteral("--host-resolver-rules=MAP * 127.0.0.1:%1").arg(m_port),
                        E2e::kExtraCaOption});
        EXPECT_TRUE(client->waitForLine({"B:log ", " : JsConsole : ", m_said + "done"}, E2e::kPageRunMs))
            << client->text();
        Program killer(E2e::kProgram, {"--killAll"});
        EXPECT_EQ(killer.finish(), 0) << killer.text();
        EXPECT_EQ(client->finish(), 0) << client->text();
        QStringList said;
        for (const QString& line : client->lines()) {
            if (line.startsWith("B:log ") && line.contains(" : JsConsole : ") && line.contains(m_said))
                said << line.section(m_said, 1);
            else if (line.startsWith("B:"))
                log << line;
        }
        EXPECT_TRUE(client->findLine({"B:log ", " : JsError : "}) < 0) << client->text();
        EXPECT_FALSE(said.isEmpty()) << client->text();
        return said;
    }
    QStringList runPage() {
        QStringList log;
        return runPage(log);
    }
    // The value of the page's line "<prefix> <value>".
    static std::string value(const QStringList& said, const QString& prefix) {
        for (const QString& line : said)
            if (line.startsWith(prefix + ' '))
                return line.mid(prefix.size() + 1).toStdString();
        return "(no line " + prefix.toStdString() + ")";
    }

    const QString m_said;
    Profile profile;
    std::unique_ptr<Program> m_standin;
    int m_port = 0;
};

class CataloguePageFixture : public PageRunFixture {
protected:
    CataloguePageFixture() : PageRunFixture("catalogue") {}
};

}  // namespace Vorlyn::Fixture
