// The crash-report client as the application object makes it: what it installs the crash handler
// with, the pipe name each account gets, and that destroying it uninstalls the handler.
#include <gtest/gtest.h>

#include <signal.h>

#include "TempHomeAndLogLines.h"
#include "UserNameOverride.h"
#include "Util/src/CrashReportingWinClient.h"
#include "Util/src/Storage.h"
#include "platform/breakpad/ExceptionHandler.h"

using namespace Vorlyn;

namespace {

// Passing null as the new action makes sigaction report the current SIGSEGV handler without
// changing it. The result is only compared with another reading, never called.
void (*segvHandler())(int) {
    struct sigaction current {};
    ::sigaction(SIGSEGV, nullptr, &current);
    return current.sa_handler;
}

TEST(CrashReportingClient, InstallsTheHandlerForEveryCrashKindTaggedWithTheRole) {
    Fixture::TempHome home;
    ASSERT_TRUE(Storage::InitStorageLocations());
    Fixture::UserNameOverride account(QStringLiteral("pat"));
    // Read before the client exists, because the process may already have a handler of its own.
    // The test compares against that one and does not assume the default.
    void (*before)(int) = segvHandler();
    {
        // The inner block ends the client's life, so the last check in this test runs after its
        // destructor.
        CrashReportingWinClient client(QStringLiteral("renderer"));
        const breakpad::ExceptionHandler* handler = client.crashHandler();
        ASSERT_NE(handler, nullptr);
        EXPECT_TRUE(handler->installed());
        EXPECT_EQ(QString::fromStdWString(handler->dump_path()), Storage::GetCrashDumpLocation());
        EXPECT_TRUE(Storage::GetCrashDumpLocation().endsWith("/Tarsek Music/Crash Dumps"));
        EXPECT_EQ(handler->handler_types(), 7);
        EXPECT_EQ(handler->dump_type(), 0);
        // The account name follows the fixed part with no separator, so "pat" gives
        // "CrashServerpat".
        EXPECT_EQ(handler->pipe_name(), L"\\\\.\\pipe\\Tarsek Music\\CrashServerpat");
        ASSERT_EQ(handler->custom_info().size(), 1u);
        EXPECT_EQ(std::u16string(handler->custom_info()[0].name), u"process_name");
        EXPECT_EQ(std::u16string(handler->custom_info()[0].value), u"renderer");
        EXPECT_NE(segvHandler(), before);
    }
    EXPECT_EQ(segvHandler(), before) << "destroying the client uninstalls its handler";
}

TEST(CrashReportingClient, EachAccountHasAPipeOfItsOwn) {
    const struct {
        const char* account;  // null: the name cannot be read
        const wchar_t* pipe;
    } cases[] = {
        {"pat", L"\\\\.\\pipe\\Tarsek Music\\CrashServerpat"},
        {"kim", L"\\\\.\\pipe\\Tarsek Music\\CrashServerkim"},
        {nullptr, L"\\\\.\\pipe\\Tarsek Music\\CrashServer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account ? c.account : "unreadable");
        // A null account becomes a null QString, which the override presents as a name that cannot
        // be read. The pipe name then stops at "CrashServer", so it is still usable but no longer
        // differs between accounts.
        Fixture::UserNameOverride account(c.account ? QString::fromLatin1(c.account) : QString());
        EXPECT_EQ(getCrashServerPipeName(), c.pipe);
    }
}

}  // namespace
