// Test hooks of the engine: what a user or a page would do, for the engine's own tests and the
// program's end-to-end tests. Not engine API; nothing in the program calls these, and the program
// does not hold them: they are the library tarsek_cef_testing, which tests and benchmarks link.
// Thread: the browser hooks on TID_UI, the renderer hooks on TID_RENDERER, unless said.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cef/cef_browser.h"
#include "cef/cef_v8.h"

// --- browser process ---

// Answers for the engine's own file dialogs, used in order: the scripted user selects the files (which
// exist, in one folder) in the real dialog and clicks its open button; an empty list clicks cancel.
// Thread: any, after CefInitialize.
void CefTestSetFileDialogAnswers(const std::vector<std::vector<CefString>>& answers);
// A drag of files entering the browser, as a file manager's URI list; returns what OnDragEnter
// answered (true = refused).
bool CefTestDragFiles(CefRefPtr<CefBrowser> browser, const std::vector<CefString>& file_names);
// A context menu request on the page, whose menu is a plain page's (Back, Forward, Reload);
// `command_id` >= 0 is then chosen from it, if it shows.
void CefTestContextMenu(CefRefPtr<CefBrowser> browser, int command_id);
// The user activates a link of the page with that target ("" or "_blank", ...): a click on a link
// the page is given.
void CefTestActivateLink(CefRefPtr<CefBrowser> browser, const CefString& url, const CefString& target);

enum class CefTestRendererEnd { Kill, Crash, Exit };
// Ends the browser's renderer: SIGKILL from outside, a crash (SIGSEGV) inside, or an exit with
// `exit_code`. False when the browser has no renderer.
bool CefTestEndRenderer(CefRefPtr<CefBrowser> browser, CefTestRendererEnd how, int exit_code = 0);
// The user closes the browser's top-level window with the window manager's close button.
void CefTestCloseWindow(CefRefPtr<CefBrowser> browser);
// The process id of the browser's renderer, or -1.
int CefTestRendererPid(CefRefPtr<CefBrowser> browser);
// From now on until WebKit's view tells a main frame's load end, a web process's report of a new
// child frame, and all that process sends after it, waits in the browser (10 s at most): the child's
// loads then reach the browser after WebKit told its parent's end, the later of the two orders the
// channels allow. Thread: any, before the browser's first load.
void CefTestHoldChildFrames();

// What the browser's view shows now, as the page painted it: `done` runs later on TID_UI with the
// width, the height and the pixels, rows top to bottom, each 0xAARRGGBB with the colour
// premultiplied by alpha; with 0, 0 and no pixels when no picture could be taken (logged), or the
// browser is closed.
void CefTestSnapshot(CefRefPtr<CefBrowser> browser, std::function<void(int w, int h, std::vector<uint32_t> argb)> done);

// The engine log's recent lines of this process. Thread: any.
std::vector<std::string> CefTestEngineLog();

// Engine time (when delayed tasks are due, the network's idle time-out) stands still from here on
// and moves only by CefTestAdvanceClock, so a test reaches a time-out at once and exactly. Call it
// before CefInitialize: the engine's threads keep the clock they start with. Thread: any.
void CefTestUseManualClock();
// Moves the manual engine clock forward by `ms`; what came due runs. False (nothing moves) when
// the engine runs on the machine's clock. Thread: any.
bool CefTestAdvanceClock(int64 ms);

// --- either process ---

// The engine settings this process runs with: in the browser the CefSettings given to
// CefInitialize; in a renderer those the browser passed on to it (locale, user agent, log file,
// log severity, uncaught-exception stack size), every other field at its default. Defaults where
// no engine runs. Thread: any.
CefSettings CefTestEngineSettings();
// The custom schemes this process declared, in the order declared. Thread: any.
std::vector<CefString> CefTestDeclaredSchemes();

struct CefTestWhitelistEntry {
    CefString source_origin;
    CefString target_protocol;
    CefString target_domain;
    bool allow_target_subdomains = false;
};
// The cross-origin whitelist, in the order entries were added. Empty in a renderer, which keeps
// none: the browser checks the page's requests. Thread: any.
std::vector<CefTestWhitelistEntry> CefTestCrossOriginWhitelist();

// --- renderer process ---

void CefTestConsoleMessage(CefRefPtr<CefFrame> frame, const CefString& message, const CefString& source, int line);
// A page's alert/confirm/prompt: blocks until answered; returns the dialog's success flag.
bool CefTestRunJSDialog(CefRefPtr<CefFrame> frame, JSDialogType type, const CefString& message,
                        const CefString& default_prompt, CefString* user_input);
// A page's window.open.
void CefTestOpenWindow(CefRefPtr<CefFrame> frame, const CefString& url, const CefString& target);
// Sends `payload` to the browser on the path a page's request takes before it leaves (the calling
// thread waits for the browser's answer, which echoes it) and returns the answer's payload; false
// when the browser did not answer within 10 seconds or has gone. Thread: TID_RENDERER in a web
// process.
bool CefTestAskBrowser(const std::string& payload, std::string* answer);

// --- no engine process ---

// A script context of its own on the calling thread, without browser, frame or page, already
// entered: the thread becomes a script thread, so that a fuzz target or a tool can make and read
// script values without starting the engine (with the toolkit's application object a renderer has
// from the program, made when the program has none). CefTestReleaseScriptContext exits and releases it; the
// thread stays a script thread. Thread: one that runs no engine; both calls on the same thread.
CefRefPtr<CefV8Context> CefTestCreateScriptContext();
void CefTestReleaseScriptContext(CefRefPtr<CefV8Context> context);
// What a renderer does between two tasks: frees the objects native code made that the script
// engine has collected. A caller of CefTestCreateScriptContext calls it between its own steps. In a
// web process it first collects the pages' script heap in full.
void CefTestFreeCollectedObjects();
// How many objects native code made (CreateFunction, CreateObject, CreateArray) in this process's
// contexts, released ones too, the script engine has not collected yet. Thread: any.
size_t CefTestUncollectedScriptObjects();
