// The catcher the tests read log records with, while other threads go on logging.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "Util/src/LogStream.h"
#include "support/RecordCatcher.h"

namespace {

using Vorlyn::Logging;

// A record handed over on another thread while the catcher goes must not reach freed memory:
// the sanitizer ends the test at the first such write.
TEST(RecordCatcher, GoesWhileAnotherThreadIsLogging) {
    std::atomic<bool> stop{false};
    std::thread logger([&stop] {
        while (!stop)
            VORLYN_LOG(Logging::Trace, "CatcherTest") << "from the logging thread";
    });
    for (int round = 0; round < 2000; ++round) {
        auto catcher = std::make_unique<TestSupport::RecordCatcher>();
        std::this_thread::yield();
    }
    stop = true;
    logger.join();
    TestSupport::RecordCatcher last;
    VORLYN_LOG(Logging::Info, "CatcherTest") << "caught";
    EXPECT_EQ(last.texts(QStringLiteral("CatcherTest")), QStringList{QStringLiteral("caught")});
}

}  // namespace
