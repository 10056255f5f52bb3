// The upload queue's waits as the test configuration gives them: the switch's texts that set the
// table and those that leave the built-in one, and the switch handed from the browser's command
// line to a renderer's and read there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "upload/UploadDelays.h"

using namespace Vorlyn::Upload;

namespace {

// Puts the whole table into one line, such as "polls 50 intake 250 step 1", so a single comparison
// also catches a change to a key that the switch did not name.
std::string describe(const UploadDelays& delays) {
    std::string text = "polls";
    for (int64_t ms : delays.objectIdPollsMs)
        text += " " + std::to_string(ms);
    return text + " intake " + std::to_string(delays.intakeChunkMs) + " step " + std::to_string(delays.coordinatorStepMs);
}

TEST(UploadDelaysSwitch, SetsTheKeysGivenAndRefusesAnyOtherForm) {
    const std::string builtIn = describe(UploadDelays());
    EXPECT_EQ(builtIn, "polls 10000 10000 10000 15000 15000 intake 250 step 1");
    const struct {
        const char* text;
        // The limits show in pairs: 600000 is taken and 600001 refused, and so is a list one entry
        // longer than the longest one taken. Keys may come in any order, but their case matters.
        const char* table;  // nullptr: refused
    } cases[] = {
        {"polls=200/200/300,intake=20,step=0", "polls 200 200 300 intake 20 step 0"},
        {"polls=50", "polls 50 intake 250 step 1"},
        {"step=5,intake=10", "polls 10000 10000 10000 15000 15000 intake 10 step 5"},
        {"intake=600000", "polls 10000 10000 10000 15000 15000 intake 600000 step 1"},
        {"polls=1/1/1/1/1/1/1/1/1/1/1/1/1/1/1/1/1/1/1/1", "polls 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 intake 250 step 1"},
        {"", nullptr},
        {"polls=", nullptr},
        {"polls=200//300", nullptr},
        {"polls=1/1/1/1/1/1/1/1/1/1/1/1/1/1/1/1/1/1/1/1/1", nullptr},
        {"intake=600001", nullptr},
        {"intake=-1", nullptr},
        {"intake=+5", nullptr},
        {"intake=2.5", nullptr},
        {"intake=99999999999999999999", nullptr},
        {"step", nullptr},
        {"step=1,", nullptr},
        {"wait=5", nullptr},
        {"Intake=5", nullptr},
    };
    for (const auto& c : cases) {
        UploadDelays delays;
        // The 7 marks the caller's table. "polls=50" must end with intake 250, so a parse starts
        // from the built-in values and not from the caller's. A refused text must leave the 7,
        // even "step=1,", whose first part is good.
        delays.intakeChunkMs = 7;
        const bool taken = parseUploadDelays(c.text, delays);
        EXPECT_EQ(taken, c.table != nullptr) << c.text;
        EXPECT_EQ(describe(delays), c.table ? std::string(c.table) : "polls 10000 10000 10000 15000 15000 intake 7 step 1")
            << c.text;
    }
}

TEST(UploadDelaysSwitch, TheBrowserHandsItToTheRendererWhichReadsIt) {
    CefRefPtr<CefCommandLine> browser = CefCommandLine::CreateCommandLine();
    // The first entry is the program's name, which is why the count is 3.
    const char* const argv[] = {"tarsek-music", "--extra-ca-file=ca.pem", "--upload-delays=polls=40/60,intake=5"};
    browser->InitFromArgv(3, argv);
    CefRefPtr<CefCommandLine> renderer = CefCommandLine::CreateCommandLine();
    renderer->AppendSwitchWithValue("type", "renderer");
    forwardUploadDelaysSwitch(browser, renderer);
    EXPECT_EQ(renderer->GetSwitchValue("upload-delays").ToString(), "polls=40/60,intake=5");
    // Only the one switch is copied, not the rest of the browser's line.
    EXPECT_FALSE(renderer->HasSwitch("extra-ca-file"));

    applyUploadDelaysSwitch(renderer);
    // The step was not given, so it has its built-in 1.
    EXPECT_EQ(describe(uploadDelays()), "polls 40 60 intake 5 step 1");
    // A switch of another form leaves the table in force; a command line without one, too.
    CefRefPtr<CefCommandLine> wrong = CefCommandLine::CreateCommandLine();
    wrong->AppendSwitchWithValue("upload-delays", "polls=fast");
    applyUploadDelaysSwitch(wrong);
    applyUploadDelaysSwitch(CefCommandLine::CreateCommandLine());
    EXPECT_EQ(describe(uploadDelays()), "polls 40 60 intake 5 step 1");
    CefRefPtr<CefCommandLine> none = CefCommandLine::CreateCommandLine();
    forwardUploadDelaysSwitch(CefCommandLine::CreateCommandLine(), none);
    // Without the switch on the source line none is added, not even an empty one, which the parser
    // would refuse.
    EXPECT_FALSE(none->HasSwitch("upload-delays"));
    // The table is shared by the whole process, so the built-in one is put back for tests that run
    // later.
    setUploadDelays(UploadDelays());
}

}  // namespace
