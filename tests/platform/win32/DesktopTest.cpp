// The user's interface language and nation, the debugger probe and the shell substitute.
#include <gtest/gtest.h>

#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include "FactSourcesAndFiles.h"
#include "win32/Windows.h"

namespace {

using Win32Test::sourcesWith;

// One locale text drives both answers: its language part selects the interface language and its
// territory part the nation. The two are resolved separately, so one can be unknown while the
// other is found.
TEST(UserLocale, TheMessageLocaleGivesTheInterfaceLanguageAndTheNation) {
    // The character set and a modifier such as @euro do not count. de_DE and de_AT share the
    // language 0x407 but have the nations 94 and 14. Without a usable language in the text, as for
    // C, POSIX or no locale at all, the language is 0x409.
    const struct {
        std::optional<std::string> locale;
        LANGID language;
        GEOID nation;
    } cases[] = {
        {"en_GB.UTF-8", 0x409, 242},  // English keeps one interface language; the nation tells GB
        {"en_US.UTF-8", 0x409, 244},
        {"en_IE", 0x409, 68},
        {"de_DE.UTF-8@euro", 0x407, 94},
        {"de_AT.UTF-8", 0x407, 14},
        {"fr_FR.UTF-8", 0x40C, 84},
        {"it_IT", 0x410, 118},
        {"es_ES.UTF-8", 0xC0A, 217},
        {"ja_JP.UTF-8", 0x411, 122},
        {"pt_BR.UTF-8", 0x416, 32},
        {"eo.UTF-8", 0x1000, GEOID_NOT_AVAILABLE},   // no Windows interface language, no territory
        {"en_ZZ.UTF-8", 0x409, GEOID_NOT_AVAILABLE},  // an unknown territory
        {"C.UTF-8", 0x409, GEOID_NOT_AVAILABLE},
        {"POSIX", 0x409, GEOID_NOT_AVAILABLE},
        {std::nullopt, 0x409, GEOID_NOT_AVAILABLE},  // nothing set
    };
    for (const auto& c : cases) {
        // The source refers to c, which works because the scope ends with the same pass of the
        // loop.
        Win32::ScopedFactSources scope(sourcesWith([&](Win32::FactSources& s) { s.uiLocale = [&] { return c.locale; }; }));
        const std::string name = c.locale.value_or("(none)");
        EXPECT_EQ(GetUserDefaultUILanguage(), c.language) << name;
        EXPECT_EQ(GetUserGeoID(GEOCLASS_NATION), c.nation) << name;
        EXPECT_EQ(GetUserGeoID(GEOCLASS_REGION), GEOID_NOT_AVAILABLE) << name;
    }
}

// The variables of a row name different territories, so the nation tells which one was used: 242
// stands for LC_ALL with en_GB, 84 for LC_MESSAGES with fr_FR, 94 for LANG with de_DE.
TEST(UserLocale, TheLinuxSourceTakesLcAllThenLcMessagesThenLang) {
    const struct {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        GEOID nation;
    } cases[] = {
        {"en_GB.UTF-8", "fr_FR.UTF-8", "de_DE.UTF-8", 242},
        {"", "fr_FR.UTF-8", "de_DE.UTF-8", 84},
        {nullptr, nullptr, "de_DE.UTF-8", 94},
        {nullptr, nullptr, nullptr, GEOID_NOT_AVAILABLE},
    };
    // setenv needs a value, so a null entry removes the variable instead; otherwise the value from
    // the row before would still count.
    const auto set = [](const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    };
    for (const auto& c : cases) {
        set("LC_ALL", c.lcAll);
        set("LC_MESSAGES", c.lcMessages);
        set("LANG", c.lang);
        Win32::ScopedFactSources scope(Win32::linuxFactSources());
        EXPECT_EQ(GetUserGeoID(GEOCLASS_NATION), c.nation) << (c.lcAll ? c.lcAll : "-");
    }
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    unsetenv("LANG");
}

TEST(IsDebuggerPresent, FollowsTheTracerOfTheProcess) {
    // This holds only while the test program itself runs without a tracer; started under a
    // debugger, the test fails here.
    EXPECT_FALSE(IsDebuggerPresent());
    // A child traced by this process (its parent) sees a debugger and says so in its exit code.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // PTRACE_TRACEME makes the parent the tracer. The exit code keeps the outcomes apart: 2
        // when tracing was refused, 1 when the tracer was seen, 0 when it was not.
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            _exit(2);
        // _exit skips the exit handlers and the flushing of stdio buffers, which the child has as
        // copies from the parent.
        _exit(IsDebuggerPresent() ? 1 : 0);
    }
    int status = 0;
    // The child neither receives a signal nor calls exec after asking to be traced, so it does not
    // stop on the way and one waitpid sees its exit.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST(ShellExecute, RecordsWhatWouldBeOpenedAndRefusesWhatCannotBe) {
    Win32::ScopedShellRecorder recorder;
    // The HINSTANCE returned is only a number: a value above 32 means success, the smaller ones
    // are SE_ERR codes.
    EXPECT_GT(reinterpret_cast<uintptr_t>(ShellExecuteW(nullptr, L"open", L"https://www.tarsek.com/a b", nullptr,
                                                        nullptr, SW_SHOWNORMAL)),
              32u);
    EXPECT_GT(reinterpret_cast<uintptr_t>(ShellExecuteW(nullptr, nullptr, L"/music/song.mp3", nullptr, nullptr, 0)), 32u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ShellExecuteW(nullptr, L"open", L"", nullptr, nullptr, 0)), SE_ERR_FNF);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ShellExecuteW(nullptr, L"print", L"/music/a.pdf", nullptr, nullptr, 0)),
              SE_ERR_NOASSOC);
    const std::vector<Win32::ShellAction> actions = recorder.actions();
    // Four calls were made, but the two refused ones leave no record.
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0].file, L"https://www.tarsek.com/a b");
    // The second call passed a null operation, which is recorded as the default one.
    EXPECT_EQ(actions[1].operation, L"open");
    EXPECT_EQ(actions[1].file, L"/music/song.mp3");
}

TEST(StartDetachedProgram, StartsAProgramThatOutlivesTheCallOrRecordsTheStart) {
    {
        // With false, the start is still recorded but reported to the caller as failed. The
        // recorder lives only in this block, so the start further down is really performed.
        Win32::ScopedShellRecorder recorder(false);
        EXPECT_FALSE(Win32::startDetachedProgram(L"/opt/x/Tarsek Music Helper", {L"--kill"}));
        const std::vector<Win32::ShellAction> actions = recorder.actions();
        ASSERT_EQ(actions.size(), 1u);
        EXPECT_EQ(actions[0].operation, L"start");
        EXPECT_EQ(actions[0].file, L"/opt/x/Tarsek Music Helper");
        EXPECT_EQ(actions[0].arguments, std::vector<std::wstring>{L"--kill"});
    }
    // Performed: the program writes its argument into a file after this call has returned.
    char folder[] = "/tmp/start-detached-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so the pattern has to be a writable
    // array.
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string marker = std::string(folder) + "/marker";
    // After sh -c and the script, the next argument becomes $0, so the word in the file proves
    // that the arguments arrived separately and in order.
    ASSERT_TRUE(Win32::startDetachedProgram(L"/bin/sh", {L"-c", L"echo \"$0\" > " +
                                                             std::wstring(marker.begin(), marker.end()),
                                                         L"started"}));
    std::string text;
    // The call returns no handle to wait on, so the file is polled, 500 times with pauses of 10
    // ms.
    for (int i = 0; i < 500 && text.empty(); ++i) {  // up to 5 s for the program to write
        std::ifstream in(marker);
        std::getline(in, text);
        if (text.empty())
            usleep(10000);
    }
    EXPECT_EQ(text, "started") << "waited 5 s for the started program's file";
    // A program that cannot be executed must be reported by the call itself, not only by the
    // absence of its effects.
    EXPECT_FALSE(Win32::startDetachedProgram(L"/nonexistent/program", {}));
    std::remove(marker.c_str());
    rmdir(folder);
}

}  // namespace
