// The program's load queue against WebKit's word as it comes under load, given here in the order the
// end-to-end tests meet only sometimes: the view's signals are raised by the test, and each load of
// the program must be told once, by its end or its error.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "cef/engine/browser/LoadGlue.h"

using namespace cef_engine;

namespace {

const std::string kKept = "http://row.tarsek.com/0";
const std::string kLast = "data:text/html,row-99";

// Runs the main loop until `done`, or a deadline fit for a loaded machine.
bool runUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
    return done();
}

void emitChanged(WebKitWebView* view, WebKitLoadEvent event) { g_signal_emit_by_name(view, "load-changed", event); }

void emitCancelled(WebKitWebView* view, const std::string& url) {
    GError* error = g_error_new_literal(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, "Load request cancelled");
    gboolean handled = FALSE;
    g_signal_emit_by_name(view, "load-failed", WEBKIT_LOAD_STARTED, url.c_str(), error, &handled);
    g_error_free(error);
}

// Events that note what the queue tells, in order.
LoadEvents noting(std::vector<std::string>& told) {
    LoadEvents events;
    events.started = [] {};
    events.committed = [&told](const std::string&) { told.push_back("committed"); };
    events.finished = [&told](int status) { told.push_back("finished " + std::to_string(status)); };
    events.failed = [&told](cef_errorcode_t error, const std::string&, const std::string& url) {
        told.push_back("failed " + std::to_string(error) + " " + url);
    };
    events.stopped = [] {};
    events.webProcess = [] { return 0; };
    return events;
}

WebKitWebView* newView() {
    EXPECT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display: run under xvfb-run";
    return WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new()));
}

// What WebKit does with the document from a string it kept from the ended web process and started
// in the new one, before the program's load there was decided.
enum class Kept { ReplacedByTheProgramsLoad, Committed, HeldTheView };

struct KeptCase {
    const char* name;
    Kept kept;
};

void PrintTo(const KeptCase& c, std::ostream* out) { *out << c.name; }

class CefLoadGlueKeptLoad : public ::testing::TestWithParam<KeptCase> {};

// A document from a string asked for as the page's web process died, and the last of a row after it:
// the first is told as superseded with the end, and the last is carried out in the new process,
// whatever becomes there of the copy WebKit kept of the first.
TEST_P(CefLoadGlueKeptLoad, IsNeverToldAgainAndTheProgramsLoadIsCarriedOut) {
    WebKitWebView* view = newView();
    std::vector<std::string> told;
    int lastBegun = 0;
    int ends = 0;
    {
        const LoadEvents events = noting(told);
        LoadGlue* queue = nullptr;
        LoadGlue glue(view, events, [&](bool) {
            ++ends;
            queue->webProcessEnded(false);
        });
        queue = &glue;
        // The program's load of the last one, from WebKit's question to its finish; `beforeStart`
        // is what WebKit tells between.
        const auto carryOutLast = [&](const std::function<void()>& beforeStart) {
            const uint64_t id = glue.claim(kLast, true);
            ASSERT_NE(id, 0u);
            glue.decided(id, true);
            beforeStart();
            emitChanged(view, WEBKIT_LOAD_STARTED);
            emitChanged(view, WEBKIT_LOAD_COMMITTED);
            emitChanged(view, WEBKIT_LOAD_FINISHED);
        };

        glue.startLoad(kKept, false, [] {});
        glue.startLoad(kLast, true, [&] { ++lastBegun; });
        glue.webProcessEnded(true);
        ASSERT_TRUE(runUntil([&] { return lastBegun == 1; }));
        emitChanged(view, WEBKIT_LOAD_STARTED);
        switch (GetParam().kept) {
        case Kept::ReplacedByTheProgramsLoad:
            carryOutLast([&] { emitCancelled(view, kKept); });
            break;
        case Kept::Committed:
            // Its commit drops the program's load, asked about meanwhile, unsaid: the page's time to
            // let go ends the process, and the load is handed again.
            emitChanged(view, WEBKIT_LOAD_COMMITTED);
            emitChanged(view, WEBKIT_LOAD_FINISHED);
            ASSERT_TRUE(runUntil([&] { return lastBegun == 2; }));
            carryOutLast([] {});
            break;
        case Kept::HeldTheView:
            ASSERT_TRUE(runUntil([&] { return lastBegun == 2; }));
            carryOutLast([] {});
            break;
        }
    }
    const std::vector<std::string> expected = {"failed -3 " + kKept, "committed", "finished 200"};
    EXPECT_EQ(told, expected);
    EXPECT_EQ(ends, GetParam().kept == Kept::ReplacedByTheProgramsLoad ? 0 : 1);
    g_object_unref(view);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CefLoadGlueKeptLoad,
    ::testing::Values(KeptCase{"ReplacedByTheProgramsLoad", Kept::ReplacedByTheProgramsLoad},
                      KeptCase{"Committed", Kept::Committed}, KeptCase{"HeldTheView", Kept::HeldTheView}),
    [](const ::testing::TestParamInfo<KeptCase>& info) { return std::string(info.param.name); });

}  // namespace

TEST(CefLoadGlue, AFailureWebKitReportsAfterTheLoadFinishedIsNotTold) {
    WebKitWebView* view = newView();
    std::vector<std::string> told;
    {
        LoadGlue glue(view, noting(told), [](bool) {});
        glue.startLoad(kKept, false, [] {});
        emitChanged(view, WEBKIT_LOAD_STARTED);
        emitChanged(view, WEBKIT_LOAD_COMMITTED);
        emitChanged(view, WEBKIT_LOAD_FINISHED);
        emitCancelled(view, kKept);
    }
    const std::vector<std::string> expected = {"committed", "finished 200"};
    EXPECT_EQ(told, expected);
    g_object_unref(view);
}
