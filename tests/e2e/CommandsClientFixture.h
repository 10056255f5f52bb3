#pragma once
// The observed client on the stand-in's demo page without its steps, taking the test's commands a
// line each ("script <code>", "drop <path>", "close": the observed program's "commands" scenario),
// in the test's own profile and against a stand-in of its own.
// Thread: the test's main thread.

#include <gtest/gtest.h>

#include <memory>

#include "app/ProgramFixture.h"
#include "e2e/ProgramPaths.h"
#include "support/StandinStart.h"

namespace E2e {

class CommandsClientFixture : public ::testing::Test {
protected:
    void SetUp() override {
        m_standin = std::make_unique<Vorlyn::Fixture::Program>(Vorlyn::Fixture::standinRunner(),
                                                               Vorlyn::Fixture::standinArguments({"--demo-steps", "none"}));
        ASSERT_TRUE(m_standin->waitForLine({"port "})) << m_standin->text();
        m_port = m_standin->lines()[m_standin->findLine({"port "})].mid(5).toInt();
    }
    // Starts the client; it runs on while the test waits for what it needs.
    void startClient() {
        qputenv("TARSEK_TEST_SCENARIO", "commands");
        m_client = std::make_unique<Vorlyn::Fixture::Program>(
            kObserved, QStringList{QStringLiteral("--host-resolver-rules=MAP * 127.0.0.1:%1").arg(m_port), kExtraCaOption});
        qunsetenv("TARSEK_TEST_SCENARIO");
    }

    Vorlyn::Fixture::Profile m_profile;
    std::unique_ptr<Vorlyn::Fixture::Program> m_standin;
    std::unique_ptr<Vorlyn::Fixture::Program> m_client;
    int m_port = 0;
};

}  // namespace E2e
