/*
 * Checks how a process's role is read from its command line and kept for the whole process. Each
 * test sets a known role, changes it or tries to, and compares what the query functions then say.
 */
#include <gtest/gtest.h>

#include "app/ProcessType.h"

using namespace Vorlyn;

namespace {

TEST(ProcessType, TheTypeSwitchChoosesTheRole) {
    const struct {
        const char* commandLine;
        const wchar_t* role;
    } cases[] = {
        {"tarsek-music", L"browser"},
        {"tarsek-music --type=renderer --lang=en", L"renderer"},
        {"tarsek-music --type=gpu", L"gpu"},
        {"tarsek-music --type=utility", L"browser"},       // names no role
        {"tarsek-music --type=Renderer", L"browser"},      // needs a lower-case letter first
        {"tarsek-music --type=gpu --type=renderer", L"gpu"},  // the first switch wins
        {"tarsek-music --url=x--type=renderer", L"renderer"},  // found inside another value too
    };
    for (const auto& c : cases) {
        // Without this a line that names no role could show the one left by the case before, as
        // "--type=utility" comes right after "--type=gpu".
        setProcessType(L"browser");
        parseProcessTypeSwitch(QString::fromLatin1(c.commandLine));
        EXPECT_EQ(getProcessTypeName(), c.role) << c.commandLine;
        EXPECT_EQ(isBrowserProcess(), std::wstring(c.role) == L"browser") << c.commandLine;
        EXPECT_EQ(isRendererProcess(), std::wstring(c.role) == L"renderer") << c.commandLine;
        EXPECT_EQ(isGpuProcess(), std::wstring(c.role) == L"gpu") << c.commandLine;
    }
    // The last case leaves the renderer role behind, which later tests in this process would
    // otherwise start with.
    setProcessType(L"browser");
}

TEST(ProcessType, AnUnknownNameChangesNothing) {
    setProcessType(L"renderer");
    setProcessType(L"RENDERER");
    setProcessType(L"");
    EXPECT_TRUE(isRendererProcess());
    setProcessType(L"browser");
}

}  // namespace
