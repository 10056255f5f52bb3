/*
 * Tests how a process learns its role from its arguments and when it waits for a debugger. The
 * role is state shared by the whole process, so the tests set it before they look and put it back
 * to browser afterwards. The wait takes its debugger probe and its sleep as functions, which lets
 * the tests count sleeps without real time passing.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include "ipc/ProcessType.h"

using namespace Vorlyn;

namespace {

// Splits at spaces with no notion of quotes, so an argument in these tests cannot contain one.
QStringList words(const char* commandLine) { return QString::fromLatin1(commandLine).split(' ', Qt::SkipEmptyParts); }

TEST(ProcessType, TheTypeSwitchChoosesTheRoleFromAWholeArgument) {
    const struct {
        const char* commandLine;
        const wchar_t* role;
    } cases[] = {
        {"tarsek-music", L"browser"},
        {"tarsek-music --type=renderer --lang=en", L"renderer"},
        {"tarsek-music --type=gpu", L"gpu"},
        {"tarsek-music --type=utility", L"browser"},            // names no role
        {"tarsek-music --type=Renderer", L"browser"},           // not lower-case letters only
        {"tarsek-music --type=gpu --type=renderer", L"gpu"},     // the first switch wins
        {"tarsek-music --type=Gpu --type=renderer", L"renderer"},  // a malformed one is no switch
        {"tarsek-music --url=x--type=renderer", L"browser"},    // inside another argument's value
        {"tarsek-music a--type=gpu.txt", L"browser"},           // inside a file name
        {"tarsek-music --type=gpu.txt", L"browser"},            // more than letters follow
        {"tarsek-music --type=", L"browser"},
    };
    for (const auto& c : cases) {
        // Needed before every case: a command line with no valid switch leaves the role as it was,
        // so the gpu of one case would otherwise show up in the next.
        setProcessType(L"browser");
        parseProcessTypeSwitch(words(c.commandLine));
        EXPECT_EQ(getProcessTypeName(), c.role) << c.commandLine;
        EXPECT_EQ(isBrowserProcess(), std::wstring(c.role) == L"browser") << c.commandLine;
        EXPECT_EQ(isRendererProcess(), std::wstring(c.role) == L"renderer") << c.commandLine;
        EXPECT_EQ(isGpuProcess(), std::wstring(c.role) == L"gpu") << c.commandLine;
    }
    setProcessType(L"browser");
}

// Starts from renderer, so that falling back to browser on an unknown name would be noticed.
TEST(ProcessType, AnUnknownNameChangesNothing) {
    setProcessType(L"renderer");
    setProcessType(L"RENDERER");
    setProcessType(L"");
    EXPECT_TRUE(isRendererProcess());
    setProcessType(L"browser");
}

TEST(ProcessType, TheDebuggerWaitHoldsOnlyTheNamedRoleUntilADebuggerIsThere) {
    const struct {
        const wchar_t* role;
        const char* commandLine;
        int sleeps;  // the probe answers true at its fourth question
    } cases[] = {
        {L"renderer", "tarsek-music --type=renderer --waitDebugger=renderer", 3},
        {L"browser", "tarsek-music --waitDebugger=browser", 3},
        {L"renderer", "tarsek-music --type=renderer --waitDebugger=gpu", 0},
        {L"renderer", "tarsek-music --type=renderer --waitDebugger=Renderer", 0},
        {L"renderer", "tarsek-music --type=renderer x--waitDebugger=renderer", 0},
        {L"browser", "tarsek-music x--waitDebugger=browser.mp3", 0},
        {L"browser", "tarsek-music --waitDebugger=gpu --waitDebugger=browser", 0},  // the first wins
        {L"browser", "tarsek-music --waitDebugger=browser --waitDebugger=gpu", 3},
    };
    for (const auto& c : cases) {
        setProcessType(c.role);
        int questions = 0;
        int sleeps = 0;
        // The probe is asked before each sleep. Its first three answers are false and give three
        // sleeps; the fourth is true and ends the wait. When the first switch names another role,
        // or none that counts, there is no sleep at all.
        waitForDebuggerIfRequested(
            words(c.commandLine), [&] { return ++questions > 3; }, [&] { ++sleeps; });
        EXPECT_EQ(sleeps, c.sleeps) << c.commandLine;
    }
    setProcessType(L"browser");
}

// The first question is already answered with yes, so the wait ends before its first sleep.
TEST(ProcessType, ADebuggerAlreadyAttachedIsNotWaitedFor) {
    int sleeps = 0;
    waitForDebuggerIfRequested(
        words("tarsek-music --waitDebugger=browser"), [] { return true; }, [&] { ++sleeps; });
    EXPECT_EQ(sleeps, 0);
}

}  // namespace
