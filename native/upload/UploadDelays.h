#pragma once
// The waits of the upload queue, in one table so that tests and the test configuration can
// shorten them: the object-id job's polls (10, 10, 10, 15, 15 s; their number is the number of
// polls), the intake's step between chunks of tracks (250 ms) and the coordinator's step after a
// finished job (1 ms).
//
// The test configuration gives the table as the start-up switch
//   --upload-delays=polls=<ms>/<ms>/...,intake=<ms>,step=<ms>
// each key optional (a key left out keeps its built-in value), every value whole milliseconds up
// to 600000, one to twenty polls. The browser reads it (the coordinator and the object-id job
// wait) and hands it to each renderer it starts (the intake waits there).
// Thread: set once at start-up (or by a test before it starts work); read from any thread.
// Failures: a switch that is not of that form is logged (WARNING "uploadDelaysSwitchIgnored")
// and the built-in table kept.

#include <cstdint>
#include <string>
#include <vector>

#include "cef/cef_command_line.h"

namespace Vorlyn {
namespace Upload {

struct UploadDelays {
    std::vector<int64_t> objectIdPollsMs{10000, 10000, 10000, 15000, 15000};
    int64_t intakeChunkMs = 250;
    int64_t coordinatorStepMs = 1;
};

// A copy of the table in force: a test may replace the table while a job still reads it.
UploadDelays uploadDelays();
void setUploadDelays(const UploadDelays& delays);

// The table `text` (the switch's value) gives over the built-in one; false, `delays` untouched,
// when the text is not of the switch's form.
bool parseUploadDelays(const std::string& text, UploadDelays& delays);
// Sets the table from the switch of `commandLine`, when it has one.
void applyUploadDelaysSwitch(CefRefPtr<CefCommandLine> commandLine);
// Copies the switch, where `from` has it, onto a renderer's command line `to`.
void forwardUploadDelaysSwitch(CefRefPtr<CefCommandLine> from, CefRefPtr<CefCommandLine> to);

}  // namespace Upload
}  // namespace Vorlyn
