// The script side of the engine, run by the platform.cef tests as a child process:
// `cef_script_app <scenario>` loads the scenario's pages (served from memory by a loopback server
// of the browser half, whose address it prints first) in a browser whose renderer, in WebKit's web
// process, binds a `native` object into every frame context. Both processes print what the engine
// calls and what the pages report, one line per event ("B:" browser, "R:" renderer).
#include <cstring>
#include <memory>
#include <thread>

#include <httplib.h>
#include <map>
#include <string>
#include <vector>

#include "AppSupport.h"
#include "ScriptChecks.h"
#include "cef/cef_app.h"
#include "cef/cef_client.h"
#include "cef/testing/cef_test_hooks.h"
#include "cef/cef_v8.h"

namespace {

using namespace EngineTestApp;

// Set by browserMain from its first argument and not by rendererStart, so it stays empty in a
// renderer; only browser-side code may branch on it.
std::string g_scenario;

// The pages' server, "http://127.0.0.1:<port>".
std::string g_host;

// The pages, by path. Line numbers matter to the tests: keep each line where it is.
const std::map<std::string, std::string> kPages = {
    {"/script",
     "<html><head><title>Script page</title></head><body>\n"
     "<script>\n"
     "function row(n) { try { var v = native.contract(n); return typeof v + ':' + v; }\n"
     "                  catch (e) { return 'threw:' + (e instanceof Error) + ':' + e.message; } }\n"
     "native.report('contract ' + [row(0), row(1), row(2), row(3)].join(' '));\n"
     "function text(n) { try { native.exact(n); } catch (e) { return JSON.stringify(e.message) + ':' + (e instanceof Error); } }\n"
     "native.report('exact ' + [text(0), text(1), text(2)].join(' '));\n"
     "native.report('add ' + native.add(2, 3) + ' name=' + native.add.name);\n"
     "native.report('reenter ' + native.reenter(function (x) { return x * 2; }));\n"
     "var acc = native.accessors;\n"
     "acc.ok = 5; acc.refuse = 7; acc.ro = 9;\n"
     "var boom; try { acc.boom; } catch (e) { boom = JSON.stringify(e.message); }\n"
     "native.report('accessors ok=' + acc.ok + ' refuse=' + acc.refuse + ' boom=' + boom + ' ro=' + acc.ro);\n"
     "native.check();\n"
     "native.later(function (v) { native.report('later ' + v + ' global-this=' + (this === window));\n"
     "                            native.finish(); }, 10);\n"
     "</script></body></html>\n"},
    {"/errors",
     "<html><body>\n"
     "<script src=\"/thrower.js\"></script>\n"
     "<script>\n"
     "function deep(n) {\n"
     "  if (n === 0) throw new Error('deep');\n"
     "  deep(n - 1);\n"
     "}\n"
     "setTimeout(function timerCallback() { throw new Error('from timer'); }, 0);\n"
     "setTimeout(function () { native.contract(0); }, 5);\n"
     "setTimeout(function () { native.finish(); }, 30);\n"
     "console.log('logged', 42);\n"
     "deep(20);\n"
     "</script>\n"
     "<script>\n"
     "  throw 42;\n"
     "</script>\n"
     "</body></html>\n"},
    {"/thrower.js",
     "var x = 1;\n"
     "function thrower() {\n"
     "  throw new TypeError('from src');\n"
     "}\n"
     "thrower();\n"},
    {"/env",
     "<html><head><title>Env page</title>\n"
     "<script>var order = ['inline1:' + document.readyState];</script>\n"
     "<script src=\"/a.js\"></script>\n"
     "<script defer src=\"/d.js\"></script>\n"
     "<script src=\"/missing.js\"></script>\n"
     "<script>order.push('inline2');\n"
     "document.addEventListener('DOMContentLoaded', function () { order.push('dcl:' + document.readyState); });\n"
     "window.onload = function () { order.push('load:' + document.readyState);\n"
     "  native.report('order ' + order.join(' ')); step2(); };\n"
     "</script>\n"
     "</head><body>\n"
     "<img src=\"/pic.png\">\n"
     "<a id=\"pop\" href=\"/popped\" target=\"_blank\">x</a>\n"
     "<script>\n"
     "function step2() {\n"
     "  var t = [];\n"
     "  setTimeout(function (a) { t.push('slow' + a); }, 20, '!');\n"
     "  setTimeout(function (a, b) { t.push('fast' + a + b); }, 0, 1, 2);\n"
     "  setTimeout(function () { t.push('fast2'); }, 0);\n"
     "  setTimeout(function () { t.push('infinite'); }, Infinity);\n"
     "  setTimeout(function () { t.push('huge'); }, 1e300);\n"
     "  setTimeout(function () { t.push('nan'); }, 'soon');\n"
     "  var cancelled = setTimeout(function () { t.push('cancelled'); }, 5); clearTimeout(cancelled);\n"
     "  var n = 0, iv = setInterval(function () { if (++n === 3) { clearInterval(iv); setTimeout(done, 30); } }, 1);\n"
     "  function done() { native.report('timers ' + t.join(' ') + ' ticks=' + n); step3(); }\n"
     "}\n"
     "function step3() {\n"
     "  alert('hello');\n"
     "  var c = confirm('sure?');\n"
     "  var p = prompt('name?', 'def');\n"
     "  native.report('dialogs confirm=' + c + ' prompt=' + p);\n"
     "  native.report('open ' + window.open('/win', 'w1'));\n"
     "  document.getElementById('pop').click();\n"
     "  native.report('location ' + [location.protocol, location.host, location.hostname, location.port,\n"
     "    location.pathname, location.search, location.hash].join('|') + ' title=' + document.title +\n"
     "    ' ua=' + navigator.userAgent + ' lang=' + navigator.language);\n"
     "  native.finish();\n"
     "}\n"
     "</script>\n"
     "</body></html>\n"},
    {"/a.js", "order.push('src-a');\n"},
    {"/d.js", "order.push('defer-d:' + document.readyState);\n"},
    {"/frames",
     "<html><body><iframe name=\"kid\" src=\"/child\"></iframe>\n"
     "<script>var mark = 'frames'; native.keep();</script></body></html>\n"},
    {"/child", "<script>var mark = 'child'; native.report('child top=' + (window === top) + ' path=' + location.pathname);"
               "</script>\n"},
    {"/child2", "<script>var mark = 'child2'; native.report('child2 path=' + location.pathname);</script>\n"},
    {"/second", "<script>var mark = 'second'; native.report('second'); native.finish();</script>\n"},
    // Objects native code made and dropped, one task after another, while the page lives: it stops
    // at the first task that finds some freed, or after as many as the collector surely needs.
    // A console line per call, however many values it prints.
    {"/console",
     "<script>\n"
     "console.log('h\\u00e9llo \\ud83c\\udfb5', 42, {a: 1});\n"
     "console.warn([1, 'two', null, undefined, true, -0, NaN, 10n, 'q\"uote']);\n"
     "console.error(new TypeError('bad'), Symbol('s'), function named() {}, new Date(0), /re/g);\n"
     "var o = {'a b': {c: {d: {e: 1}}}}; o.self = o; console.info(o);\n"
     "console.debug({get g() { native.report('getter ran'); return 1; }, h: [, 2]});\n"
     "console.log(new Array(1000).fill(7));\n"
     "console.log('x'.repeat(100000), 'tail');\n"
     "console.log();\n"
     "JSON.stringify = Reflect.ownKeys = Object.prototype.toString = Array.prototype.join = null; console.log({q: 'r'});\n"
     "native.finish();\n"
     "</script>\n"},
    {"/garbage",
     "<script>\n"
     "var rounds = 0;\n"
     "function round() {\n"
     "  if (native.freed() || rounds === 100) {\n"
     "    native.report('freed while the page lives ' + native.freed());\n"
     "    native.finish();\n"
     "    return;\n"
     "  }\n"
     "  native.litter(2000);\n"
     "  ++rounds;\n"
     "  setTimeout(round, 0);\n"
     "}\n"
     "round();\n"
     "</script>\n"},
};

// --- browser side --------------------------------------------------------------------------------

class Client : public CefClient,
               public CefLifeSpanHandler,
               public CefLoadHandler,
               public CefDisplayHandler,
               public CefJSDialogHandler,
               public CefRequestHandler {
public:
    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
    CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
    CefRefPtr<CefJSDialogHandler> GetJSDialogHandler() override { return this; }
    CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }

    // Held from OnAfterCreated to OnBeforeClose, and the other callbacks rely on running between
    // the two. CEF wants such references gone before CefShutdown.
    CefRefPtr<CefBrowser> browser;

    void OnAfterCreated(CefRefPtr<CefBrowser> b) override { browser = b; }
    bool DoClose(CefRefPtr<CefBrowser>) override { return false; }
    void OnBeforeClose(CefRefPtr<CefBrowser>) override {
        emit("before-close");
        browser = nullptr;
        // Ends CefRunMessageLoop in browserMain, which goes on to CefShutdown. Popups are refused,
        // so this browser is the only one and its close is the end of the run.
        CefQuitMessageLoop();
    }
    bool OnBeforePopup(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString& url, const CefString& target,
                       const CefPopupFeatures&, CefWindowInfo&, CefRefPtr<CefClient>&, CefBrowserSettings&,
                       bool*) override {
        emit("popup " + str(url) + " target=" + str(target));
        // Only the link's window counts: the page first calls window.open with the target "w1",
        // which must not end the wait. If the page's finish was already put off, it will not be
        // sent again, so the browser is closed from here.
        if (g_scenario == "env" && str(target) == "_blank") {
            linkPopupSeen_ = true;
            if (finishAsked_) browser->GetHost()->CloseBrowser(false);
        }
        return true;
    }
    void OnLoadStart(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame) override {
        emit("load-start main=" + std::to_string(frame->IsMain()) + " " + str(frame->GetURL()));
    }
    void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int status) override {
        emit("load-end " + std::to_string(status) + " " + str(frame->GetURL()));
        if (g_scenario == "frames") framesStep(frame);
        if (g_scenario == "errors" && frame->IsMain()) {
            errorsLoadEnded_ = true;
            if (finishAsked_) browser->GetHost()->CloseBrowser(true);
        }
        if (g_scenario == "documents") {
            // Each load end starts the next document: /child from the server, then a string with a
            // URL of its own, then a data URL, and the third end closes the browser. None of these
            // pages has a child frame or asks to finish, so a plain count is enough.
            ++loads_;
            if (loads_ == 1) {
                browser->GetMainFrame()->LoadString(
                    "<title>From string</title><script>native.report('string ' + location.href);</script>",
                    "http://string.tarsek.com/page");
            } else if (loads_ == 2) {
                // UTF-16LE without a byte order mark: <script>native.report('utf16 é✓')</script>
                browser->GetMainFrame()->LoadURL(
                    "data:text/html;charset=utf-16;base64,"
                    "PABzAGMAcgBpAHAAdAA+AG4AYQB0AGkAdgBlAC4AcgBlAHAAbwByAHQAKAAnAHUAdABmADEANgAgAOkAEyc"
                    "nACkAPAAvAHMAYwByAGkAcAB0AD4A");
            } else {
                browser->GetHost()->CloseBrowser(true);
            }
        }
    }
    void OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, ErrorCode code, const CefString&,
                     const CefString& url) override {
        emit("load-error " + std::to_string(code) + " " + str(url));
    }
    void OnTitleChange(CefRefPtr<CefBrowser>, const CefString& title) override { emit("title " + str(title)); }
    bool OnConsoleMessage(CefRefPtr<CefBrowser>, const CefString& msg, const CefString& source, int line) override {
        const std::string place = " source=" + str(source) + " line=" + std::to_string(line);
        // The length is in UTF-16 units. Longer lines are reported by their length only, since the
        // /console page logs a string of 100000 characters that would swamp the output the tests
        // read.
        if (msg.length() > 4096)
            emit("console-long units=" + std::to_string(msg.length()) + place);
        else
            emit("console " + str(msg) + place);
        return true;
    }
    bool OnJSDialog(CefRefPtr<CefBrowser>, const CefString& origin, const CefString& lang, JSDialogType type,
                    const CefString& text, const CefString& prompt, CefRefPtr<CefJSDialogCallback> cb,
                    bool&) override {
        emit("jsdialog type=" + std::to_string(type) + " " + str(text) + " default=" + str(prompt) + " origin=" +
             str(origin) + " lang=" + str(lang));
        // Answered before the handler returns, so the page's script goes on without a window:
        // confirm() is accepted and prompt() gets "typed" rather than its default "def".
        cb->Continue(true, type == JSDIALOGTYPE_PROMPT ? "typed" : "");
        return true;
    }
    bool OnBeforeUnloadDialog(CefRefPtr<CefBrowser>, const CefString& text, bool,
                              CefRefPtr<CefJSDialogCallback> cb) override {
        emit("beforeunload-dialog " + str(text));
        cb->Continue(true, "");
        return true;
    }
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> msg) override {
        // Other messages count as handled and are dropped. The page does not repeat a finish that
        // is put off below, so each wait needs its counterpart: framesStep, OnBeforePopup and
        // OnLoadEnd close the browser when the awaited event finds finishAsked_ set.
        if (str(msg->GetName()) != "finish") return true;
        // The last page's script may ask to finish before its load end reaches this process; the
        // frames scenario still has to see that load end.
        if (g_scenario == "frames" && !framesDone_) {
            finishAsked_ = true;
            return true;
        }
        // The link's new window is asked for on WebKit's way, which the page's finish can overtake.
        if (g_scenario == "env" && !linkPopupSeen_) {
            finishAsked_ = true;
            return true;
        }
        // The errors page finishes on a timer, which a loaded machine can run before the page's load
        // end has reached this process; the test reads that load end after the throws.
        if (g_scenario == "errors" && !errorsLoadEnded_) {
            finishAsked_ = true;
            return true;
        }
        // The env scenario closes unforced, which leaves the page its chance to object; the others
        // are forced. OnBeforePopup closes env the same way, so the kind of close does not depend
        // on which event came first.
        browser->GetHost()->CloseBrowser(g_scenario != "env");
        return true;
    }

private:
    // What the browser process knows of its frames at each step of the "frames" scenario.
    void showFrames(const std::string& step) {
        std::vector<int64> ids;
        // The code below takes ids[1] for the child: it relies on the main frame being listed
        // first, and /frames has just the one iframe.
        browser->GetFrameIdentifiers(ids);
        CefRefPtr<CefFrame> main = browser->GetMainFrame();
        std::string line = "frames " + step + " count=" + std::to_string(browser->GetFrameCount()) +
                           " ids=" + std::to_string(ids.size()) + " main=" + str(main->GetURL());
        if (ids.size() > 1) {
            CefRefPtr<CefFrame> child = browser->GetFrame(ids[1]);
            CefRefPtr<CefFrame> parent = child ? child->GetParent() : nullptr;
            CefRefPtr<CefFrame> byName = browser->GetFrame(CefString("kid"));
            // The child is looked up by id and by name, and frames are compared by identifier, so
            // the result does not depend on lookups handing out the same object. same-id is 1 on
            // the first step, when child_ is still null; after that it tells whether the frame
            // kept its id through its own navigation.
            line += " child-main=" + std::to_string(child->IsMain()) + " valid=" + std::to_string(child->IsValid()) +
                    " parent-is-main=" + std::to_string(parent && parent->GetIdentifier() == main->GetIdentifier()) +
                    " name=" + str(child->GetName()) + " by-name=" +
                    std::to_string(byName && byName->GetIdentifier() == ids[1]) +
                    " same-id=" + std::to_string(!child_ || child_->GetIdentifier() == ids[1]) +
                    " url=" + str(child->GetURL());
            child_ = child;
        } else if (child_) {
            // Once the main document is replaced and one id is left, the child remembered from the
            // step before is asked whether it is still valid and whether its id still finds a
            // frame.
            line += " old-child-valid=" + std::to_string(child_->IsValid()) +
                    " old-child-found=" + std::to_string(browser->GetFrame(child_->GetIdentifier()) != nullptr);
        }
        emit(line);
    }
    // /frames loaded → the child navigates itself by script → the main frame navigates.
    void framesStep(CefRefPtr<CefFrame> frame) {
        std::string url = str(frame->GetURL());
        if (url == g_host + "/frames") {
            showFrames("loaded");
            if (child_) child_->ExecuteJavaScript("location.href = '/child2';", "", 1);
        } else if (url == g_host + "/child2") {
            showFrames("child-navigated");
            browser->GetMainFrame()->LoadURL(g_host + "/second");
        } else if (url == g_host + "/second") {
            showFrames("main-navigated");
            // The last frame reference is given up before the browser closes. A finish that came
            // before this load end is carried out now; a later one finds framesDone_ set and
            // closes at once.
            child_ = nullptr;
            framesDone_ = true;
            if (finishAsked_) browser->GetHost()->CloseBrowser(true);
        }
    }

    int loads_ = 0;
    CefRefPtr<CefFrame> child_;
    bool framesDone_ = false;
    bool finishAsked_ = false;
    bool errorsLoadEnded_ = false;
    bool linkPopupSeen_ = false;
    IMPLEMENT_REFCOUNTING(Client);
};

// --- renderer side -------------------------------------------------------------------------------

// The user data of objects the page never sees: counts how many went with their object.
int g_freed = 0;
// litter hangs one on each object it drops, so the destructor runs when that object's user data is
// let go, and a g_freed above zero is the first sign of a collection.
class FreedCounter : public CefBase {
public:
    ~FreedCounter() override { ++g_freed; }
    IMPLEMENT_REFCOUNTING(FreedCounter);
};

class ReleaseNotice : public CefBase {
public:
    ~ReleaseNotice() override { emit("userdata-released"); }
    IMPLEMENT_REFCOUNTING(ReleaseNotice);
};

// What the old document's context left behind, for the navigation check.
CefRefPtr<CefV8Context> g_oldContext;
CefRefPtr<CefV8Value> g_oldObject;
// Holds one pending callback, so a page can have a single later call outstanding. The task in
// Execute takes it out before calling it, which lets the function ask for another, and
// OnBrowserDestroyed clears it so that no script value is held past its browser.
CefRefPtr<CefV8Value> g_laterFunction;

// OnContextCreated makes one for each context, and it serves both the functions of `native` and
// the accessors object; stored_ therefore starts at 0 in every document.
class Native : public CefV8Handler, public CefV8Accessor {
public:
    explicit Native(CefRefPtr<CefBrowser> browser) : browser_(browser) {}

    // Runs the native the page called, chosen by the name given to CreateFunction. True means
    // handled, with the value or the exception set here; an unknown name falls to the last else
    // and gives false. Arguments are indexed as they come, so the pages in kPages must pass what
    // each branch reads.
    bool Execute(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& args,
                 CefRefPtr<CefV8Value>& retval, CefString& exception) override {
        std::string n = str(name);
        if (n == "report") {
            emit("page " + str(args[0]->GetStringValue()));
        } else if (n == "add") {
            retval = CefV8Value::CreateInt(args[0]->GetIntValue() + args[1]->GetIntValue());
        } else if (n == "contract") {
            // Row 0 gives an exception and a value together, row 1 a value, row 2 neither, and row
            // 3 an exception and a value but returns false. The page's row() notes for each
            // whether it threw and what type came back, so one line shows which answer wins.
            switch (args[0]->GetIntValue()) {
            case 0: exception = "bad call"; retval = CefV8Value::CreateInt(1); return true;
            case 1: retval = CefV8Value::CreateInt(42); return true;
            case 2: return true;
            default: exception = "ignored"; retval = CefV8Value::CreateInt(1); return false;
            }
        } else if (n == "exact") {
            // Exception texts the script engine's own API would cut: a NUL, a lone surrogate.
            const std::u16string texts[] = {std::u16string(u"bad\0call", 8), u"\xD800x", std::u16string(u"\0\U0001F3B5", 3)};
            // The lengths given above keep what follows a NUL: "bad\0call" is 3 + 1 + 4 = 8 units,
            // and the last text is a NUL and a surrogate pair, 3 units. The page picks the text
            // with an index from 0 to 2.
            exception = texts[args[0]->GetIntValue()];
        } else if (n == "reenter") {
            // Calls back into the page while the page's own call is still running: the script
            // doubles 21, so a working round trip reads 42, and -1 stands for no result. The
            // current context is looked at after the nested call, to show whether it is still that
            // of the page's frame.
            CefRefPtr<CefV8Value> r = args[0]->ExecuteFunction(nullptr, {CefV8Value::CreateInt(21)});
            CefRefPtr<CefV8Context> current = CefV8Context::GetCurrentContext();
            bool same = current && current->GetFrame() &&
                        current->GetFrame()->GetIdentifier() == browser_->GetMainFrame()->GetIdentifier();
            retval = CefV8Value::CreateString(std::to_string(r ? r->GetIntValue() : -1) + " current=" +
                                              (same ? "frame" : "other"));
        } else if (n == "check") {
            runScriptChecks(CefV8Context::GetCurrentContext(), emit);
        } else if (n == "later") {
            g_laterFunction = args[0];
            // Captured because the task runs later, outside this call, and has to name the context
            // to run in. The null object passed there lets the page check that `this` is its
            // window.
            CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
            post(TID_RENDERER, [context] {
                CefRefPtr<CefV8Value> f = g_laterFunction;
                g_laterFunction = nullptr;
                f->ExecuteFunctionWithContext(context, nullptr, {CefV8Value::CreateString("called")});
            }, args[1]->GetIntValue());
        } else if (n == "keep") {
            // Called by the script of /frames. The globals hold these values past the end of their
            // document on purpose: checkOldContext tries them when the next main document's
            // context is made.
            g_oldContext = CefV8Context::GetCurrentContext();
            g_oldObject = CefV8Value::CreateObject(nullptr);
            g_oldObject->SetUserData(new ReleaseNotice);
            g_oldObject->SetValue("tag", CefV8Value::CreateString("old"), V8_PROPERTY_ATTRIBUTE_NONE);
        } else if (n == "litter") {
            // Each object loses its only reference here at the end of its statement and can then
            // be collected. The /garbage page asks for 2000 a round and for at most 100 rounds,
            // 200000 objects in all.
            for (int i = 0; i < args[0]->GetIntValue(); ++i)
                CefV8Value::CreateObject(nullptr)->SetUserData(new FreedCounter);
        } else if (n == "freed") {
            retval = CefV8Value::CreateBool(g_freed > 0);
        } else if (n == "finish") {
            browser_->SendProcessMessage(PID_BROWSER, CefProcessMessage::Create("finish"));
        } else {
            return false;
        }
        return true;
    }

    bool Get(const CefString& name, const CefRefPtr<CefV8Value>, CefRefPtr<CefV8Value>& retval,
             CefString& exception) override {
        std::string n = str(name);
        if (n == "boom") {
            // As in exact, the length is given because the text has a NUL inside: 4 + 1 + 3 = 8
            // units. The page's try block around acc.boom picks the text up.
            exception = std::u16string(u"boom\0get", 8);
            return true;
        }
        // A refused read leaves retval and exception untouched. Past this line, ok reads back what
        // Set stored, so 5 after the page's `acc.ok = 5`, and ro gives 1.
        if (n == "refuse") return false;
        retval = CefV8Value::CreateInt(n == "ok" ? stored_ : 1);
        return true;
    }
    bool Set(const CefString& name, const CefRefPtr<CefV8Value>, const CefRefPtr<CefV8Value> value,
             CefString&) override {
        // Printed before the decision, so a refused write shows up as well, and a write to the
        // read-only ro would show if the engine passed it on.
        emit("accessor-set " + str(name) + " " + std::to_string(value->GetIntValue()));
        if (str(name) != "ok") return false;
        stored_ = value->GetIntValue();
        return true;
    }

private:
    CefRefPtr<CefBrowser> browser_;
    int stored_ = 0;
    IMPLEMENT_REFCOUNTING(Native);
};

void checkOldContext() {
    // Does nothing unless /frames called keep. The checks then run once, on values whose document
    // has been replaced: reading, writing, listing keys, entering the context and asking for its
    // global are each tried, and the outcome is only printed, for the test to judge.
    if (!g_oldContext) return;
    CefRefPtr<CefV8Value> v = g_oldObject;
    std::vector<CefString> keys;
    emit(std::string("old-context valid=") + std::to_string(g_oldContext->IsValid()) +
         " value-valid=" + std::to_string(v->IsValid()) + " get=" + (v->GetValue("tag") ? "value" : "null") +
         " set=" + std::to_string(v->SetValue("tag", CefV8Value::CreateInt(1), V8_PROPERTY_ATTRIBUTE_NONE)) +
         " keys=" + std::to_string(v->GetKeys(keys)) + " enter=" + std::to_string(g_oldContext->Enter()) + " exit=" + std::to_string(g_oldContext->Exit()) +
         " global=" + (g_oldContext->GetGlobal() ? "value" : "null") +
         " userdata=" + (v->GetUserData() ? "kept" : "null"));
    g_oldContext = nullptr;
    g_oldObject = nullptr;
}

// The same class serves both processes: browserMain makes one for the browser, makeApp one for the
// renderer. The first two callbacks run in the browser process and those from OnContextCreated on
// in the renderer, so the two groups cannot pass state through members.
class App : public EngineApp {
public:
    void OnContextInitialized() override {
        client_ = new Client;
        // The child frame's loads reach this process after WebKit's view ended the main frame's load,
        // which must still be told after the child's.
        if (g_scenario == "frames") CefTestHoldChildFrames();
        // A scenario's page bears the scenario's name, so "env" starts at /env; documents has no
        // page of its own and borrows /child as its first load. g_host is already set, since
        // browserMain fills it before CefInitialize.
        std::string first = g_scenario == "documents" ? "/child" : "/" + g_scenario;
        CefBrowserHost::CreateBrowser(CefWindowInfo(), client_.get(), g_host + first,
                                      CefBrowserSettings());
    }
    void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> cmd) override {
        cmd->AppendSwitchWithValue("scenario", g_scenario);
    }

    void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                          CefRefPtr<CefV8Context> context) override {
        CefRefPtr<CefFrame> parent = frame->GetParent();
        emit("context-created " + str(frame->GetURL()) + " main=" + std::to_string(frame->IsMain()) +
             " parent=" + (parent ? str(parent->GetURL()) : "-") + " name=" + str(frame->GetName()) +
             " current=" + std::to_string(CefV8Context::GetCurrentContext() &&
                                          CefV8Context::GetCurrentContext()->IsSame(context)));
        // A new main context means the document before it has been replaced. Child contexts come
        // while that document still lives, so they must not use up the one check.
        if (frame->IsMain()) checkOldContext();
        // Nesting: Exit without Enter fails; Enter/Exit pair up.
        bool nest = !context->Exit() && context->Enter() && context->Enter() && context->Exit() && context->Exit() &&
                    !context->Exit();
        // The chain stops at the first answer that is not the expected one, and only then is a
        // line printed; a sound run is silent.
        if (!nest) emit("nesting broken");
        CefRefPtr<Native> native = new Native(browser);
        CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr);
        // These names must match the ones Execute compares; one that is missing there would reach
        // its final else. All the functions share one handler.
        for (const char* name : {"report", "add", "contract", "exact", "reenter", "check", "later", "keep", "litter",
                                 "freed", "finish"})
            object->SetValue(name, CefV8Value::CreateFunction(name, native.get()), V8_PROPERTY_ATTRIBUTE_READONLY);
        // Built with the native as its accessor, so the SetValue calls below, which take no value,
        // route reads to Get and writes to Set.
        CefRefPtr<CefV8Value> accessors = CefV8Value::CreateObject(native.get());
        for (const char* name : {"ok", "refuse", "boom"})
            accessors->SetValue(name, V8_ACCESS_CONTROL_DEFAULT, V8_PROPERTY_ATTRIBUTE_NONE);
        accessors->SetValue("ro", V8_ACCESS_CONTROL_DEFAULT, V8_PROPERTY_ATTRIBUTE_READONLY);
        object->SetValue("accessors", accessors, V8_PROPERTY_ATTRIBUTE_NONE);
        CefRefPtr<CefV8Value> global = context->GetGlobal();
        global->SetValue("native", object, V8_PROPERTY_ATTRIBUTE_READONLY);
        // A child context made while the main document's kept object is held tries to store that
        // object, which belongs to another context, in its own global; the answer is printed.
        if (g_oldObject && !frame->IsMain())
            emit("cross-context set=" + std::to_string(global->SetValue("foreign", g_oldObject,
                                                                        V8_PROPERTY_ATTRIBUTE_NONE)));
    }
    bool OnBeforeNavigation(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                            NavigationType type, bool) override {
        emit("before-navigation main=" + std::to_string(frame->IsMain()) + " type=" + std::to_string(type) + " " +
             str(request->GetURL()));
        return false;
    }
    void OnContextReleased(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context) override {
        // What the released document's script left, as the client would look it up, and whether the
        // document still has its tree.
        CefRefPtr<CefV8Value> mark;
        CefRefPtr<CefV8Exception> exception;
        // typeof keeps a page without `mark` from throwing and yields '-'. /child2 gives "child2",
        // with " emptied" added if the document's root element has gone. If the evaluation leaves
        // no value, the line says sees=null.
        context->Eval("(typeof mark === 'string' ? mark : '-') + (document.documentElement ? '' : ' emptied')", mark,
                      exception);
        emit("context-released " + str(frame->GetURL()) + " main=" + std::to_string(frame->IsMain()) +
             " valid=" + std::to_string(context->IsValid()) + " sees=" + (mark ? str(mark->GetStringValue()) : "null"));
    }
    void OnUncaughtException(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefV8Context>,
                             CefRefPtr<CefV8Exception> e, CefRefPtr<CefV8StackTrace> trace) override {
        std::string frames;
        for (int i = 0; i < trace->GetFrameCount(); ++i) {
            CefRefPtr<CefV8StackFrame> f = trace->GetFrame(i);
            // Only the two innermost frames are spelled out, while the count covers the whole
            // trace. deep(20) nests 21 calls, more than the 10 that browserMain allows in
            // uncaught_exception_stack_size, so the count also shows the cut.
            if (i < 2) frames += " " + str(f->GetFunctionName()) + "@" + str(f->GetScriptName()) + ":" +
                                 std::to_string(f->GetLineNumber());
        }
        emit("uncaught " + str(e->GetMessage()) + " res=" + str(e->GetScriptResourceName()) + " line=" +
             std::to_string(e->GetLineNumber()) + " col=" + std::to_string(e->GetStartColumn()) + "-" +
             std::to_string(e->GetEndColumn()) + " src=[" + str(e->GetSourceLine()) + "] frames=" +
             std::to_string(trace->GetFrameCount()) + frames);
    }
    void OnBrowserDestroyed(CefRefPtr<CefBrowser>) override {
        g_laterFunction = nullptr;
        emit("browser-destroyed");
    }

private:
    CefRefPtr<Client> client_;
    IMPLEMENT_REFCOUNTING(App);
};

}  // namespace

namespace EngineTestApp {

CefRefPtr<CefApp> makeApp() { return new App; }

int browserMain(int argc, char* argv[]) {
    CefMainArgs args(argc, argv);
    readRole(argc, argv);
    CefRefPtr<App> app = new App;
    int code = CefExecuteProcess(args, app.get(), nullptr);
    // CefExecuteProcess gives -1 in the browser process and an exit code in a child, so everything
    // below runs in the browser process only.
    if (code >= 0) return code;
    g_scenario = argc > 1 ? argv[1] : "script";
    httplib::Server server;
    // One request a connection: a connection WebKit's network process still held kept the server's
    // worker waiting up to five seconds for a next request after stop(), and the app's end with it.
    server.set_keep_alive_max_count(1);
    server.Get(".*", [](const httplib::Request& request, httplib::Response& response) {
        // An unlisted path, such as /missing.js or /pic.png, gets a 404 with the body "not found".
        // The type follows the path's ending, so /missing.js is still sent as JavaScript.
        auto it = kPages.find(request.path);
        const std::string& path = request.path;
        response.status = it == kPages.end() ? 404 : 200;
        const bool script = path.size() > 3 && path.compare(path.size() - 3, 3, ".js") == 0;
        response.set_content(it == kPages.end() ? "not found" : it->second,
                             script ? "application/javascript" : "text/html");
    });
    // The system chooses the port, and it is bound before the thread starts, so the address is
    // known here. g_host must be complete before CefInitialize, as OnContextInitialized builds the
    // first URL from it.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&server] { server.listen_after_bind(); });
    g_host = "http://127.0.0.1:" + std::to_string(port);
    emit("servers base=" + g_host);
    CefSettings settings;
    settings.log_severity = LOGSEVERITY_WARNING;
    settings.locale = "en_US";
    settings.user_agent = "ScriptAgent/1.0";
    settings.uncaught_exception_stack_size = 10;
    settings.no_sandbox = true;
    const bool ok = CefInitialize(args, settings, app.get(), nullptr);
    if (ok) {
        CefRunMessageLoop();
        CefShutdown();
    }
    // Reached whether or not the engine started: the thread has to be joined before it leaves
    // scope, and the join returns only once stop has ended the listening.
    server.stop();
    serving.join();
    if (!ok) return 1;
    // The app, and the client it holds, are let go of before the last line, so "end" tells the
    // tests that the teardown got this far.
    app = nullptr;
    emit("end");
    return 0;
}

}  // namespace EngineTestApp
