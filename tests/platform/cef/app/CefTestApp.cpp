// A small application of the engine layer, started by the platform.cef tests as a child process.
// `cef_test_app <scenario>` runs the browser process through one scenario; its renderers run in
// WebKit's web processes, which load this program's module. Both processes print what the engine
// calls, one line per event ("B:" browser, "R:" renderer) on stdout, which the tests read.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtk/gtk.h>

#include "AppSupport.h"
#include "NetTestServers.h"
#include "cef/cef_app.h"
#include "cef/cef_client.h"
#include "cef/cef_integration.h"
#include "cef/cef_runnable.h"
#include "cef/cef_origin_whitelist.h"
#include "cef/engine/browser/HangWatch.h"
#include "cef/testing/cef_test_hooks.h"
#include "support/ProcessFacts.h"

namespace {

using namespace EngineTestApp;

std::string g_scenario;
// The loads scenario's loopback server (200 for most paths, 404 for /status) and a port nothing
// listens on.
std::unique_ptr<RawServer> g_server;
std::string g_serverBase, g_refusedUrl;
// Where the snapshot scenario writes its picture (a PPM file), when given.
std::string g_snapshotFile;
// The program-loads scenario's loads: the program's own data: document, and the page's navigation
// during which the program asks for it.
const char kProgramPage[] = "data:text/html,<title>program</title><p>the program's page</p>";
const char kPageNavigation[] = "http://page.tarsek.com/then-program";

// The scenarios of loads in a row: "superseded-<kind>" (100 loads) and "kill-then-<kind>-<count>"
// (after the page's web process was killed), where the last load is a URL or a document from a string
// (<kind> "url" or "string"), and the ones before it alternate. How many loads, 0 for another scenario.
int loadsInARow() {
    if (g_scenario.rfind("superseded-", 0) == 0) return 100;
    if (g_scenario.rfind("kill-then-", 0) != 0) return 0;
    return std::stoi(g_scenario.substr(g_scenario.rfind('-') + 1));
}

// The URL of load `i` of a row: a data: document when loaded as a URL (which the client lets through
// only as the program's), a web address when a document from a string.
bool rowLoadIsUrl(int i) {
    const bool lastIsUrl = g_scenario.find("-url") != std::string::npos;
    return ((loadsInARow() - 1 - i) % 2 == 0) == lastIsUrl;
}
std::string rowUrl(int i) {
    return rowLoadIsUrl(i) ? "data:text/html,row-" + std::to_string(i) : "http://row.tarsek.com/" + std::to_string(i);
}

// The scenarios of the program's own loads, driven by the main frame's load ends and errors (which
// of a row of loads WebKit tells is the point, so no step counts).
bool programLoadsScenario() { return g_scenario == "program-loads" || loadsInARow() > 0; }

CefRefPtr<CefProcessMessage> message(const std::string& name, std::initializer_list<std::string> args = {}) {
    CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create(name);
    int i = 0;
    for (const std::string& a : args) m->GetArgumentList()->SetString(i++, a);
    return m;
}

// A process message whose arguments hold `levels` lists, each inside the one before.
CefRefPtr<CefProcessMessage> deepMessage(int levels) {
    CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create("deep");
    CefRefPtr<CefListValue> inner = m->GetArgumentList();
    for (int i = 0; i < levels; ++i) {
        inner->SetList(0, CefListValue::Create());
        inner = inner->GetList(0);
    }
    return m;
}

int depthOf(CefRefPtr<CefListValue> args) {
    int depth = 0;
    for (CefRefPtr<CefListValue> l = args->GetList(0); l; l = l->GetList(0)) ++depth;
    return depth;
}

// Sends deep messages to the other process: the deepest the wire carries, one level more, and
// far more; prints what SendProcessMessage answered and how many refusals the engine logged.
void sendDeepMessages(CefRefPtr<CefBrowser> b, CefProcessId target) {
    std::string sent;
    for (int levels : {63, 64, 10000})
        sent += " " + std::to_string(levels) + "=" + std::to_string(b->SendProcessMessage(target, deepMessage(levels)));
    int logged = 0;
    for (const std::string& line : CefTestEngineLog())
        if (line.find("ProcessMessage not sent: a value in it nests deeper than 64 levels") != std::string::npos)
            ++logged;
    emit("deep-send" + sent + " logged=" + std::to_string(logged));
}

// --- the browser side ----------------------------------------------------------------------------

// The engine's file dialog on the screen, as a person sees it: its title, whether it takes several
// files, its filter's name and which names it lets through, and whether it belongs to a window.
// Empty when none is mapped.
std::string shownFileDialog() {
    std::string shown;
    GList* windows = gtk_window_list_toplevels();
    for (GList* at = windows; at; at = at->next) {
        GtkWidget* dialog = GTK_WIDGET(at->data);
        if (!GTK_IS_FILE_CHOOSER_DIALOG(dialog) || !gtk_widget_get_mapped(dialog)) continue;
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
        std::string lets;
        for (const char* name : {"x.MP3", "y.flac", "c.txt"}) {
            GtkFileFilterInfo info{};
            info.contains = GtkFileFilterFlags(GTK_FILE_FILTER_DISPLAY_NAME | GTK_FILE_FILTER_MIME_TYPE);
            info.display_name = name;
            info.mime_type = g_str_has_suffix(name, ".flac") ? "audio/flac" : "application/octet-stream";
            if (!filter || gtk_file_filter_filter(filter, &info)) lets += std::string(" ") + name;
        }
        shown = std::string(gtk_window_get_title(GTK_WINDOW(dialog))) + " multiple=" +
                std::to_string(gtk_file_chooser_get_select_multiple(chooser)) + " filter=" +
                (filter ? gtk_file_filter_get_name(filter) : "none") + " lets" + lets +
                " owned=" + std::to_string(gtk_window_get_transient_for(GTK_WINDOW(dialog)) != nullptr);
    }
    g_list_free(windows);
    return shown;
}

// The user at the engine's own script dialog: reads what it shows, types into its field and
// clicks OK.
gboolean answerShownPrompt(gpointer) {
    GList* windows = gtk_window_list_toplevels();
    for (GList* at = windows; at; at = at->next) {
        GtkWidget* dialog = GTK_WIDGET(at->data);
        if (!GTK_IS_MESSAGE_DIALOG(dialog) || !gtk_widget_get_mapped(dialog)) continue;
        gchar* text = nullptr;
        g_object_get(dialog, "text", &text, nullptr);
        GtkWidget* entry = nullptr;
        GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
        GList* parts = gtk_container_get_children(GTK_CONTAINER(area));
        for (GList* part = parts; part; part = part->next)
            if (GTK_IS_ENTRY(part->data)) entry = GTK_WIDGET(part->data);
        g_list_free(parts);
        emit(std::string("script-dialog-shown ") + (text ? text : "") + " field=" +
             (entry ? gtk_entry_get_text(GTK_ENTRY(entry)) : "none") +
             " owned=" + std::to_string(gtk_window_get_transient_for(GTK_WINDOW(dialog)) != nullptr));
        g_free(text);
        if (entry) gtk_entry_set_text(GTK_ENTRY(entry), "typed");
        gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK)));
        break;
    }
    g_list_free(windows);
    return G_SOURCE_REMOVE;
}

// A folder of its own holding a.mp3 and b.mp3, for the file dialog's scripted choice.
std::string musicFolder() {
    static const std::string dir = [] {
        char folder[] = "/tmp/cef-file-dialog-XXXXXX";
        const std::string made = mkdtemp(folder) ? folder : "/tmp";
        for (const char* name : {"a.mp3", "b.mp3", "c.txt"}) std::ofstream(made + "/" + name) << "x";
        // The files chosen here are not the user's recent files.
        g_object_set(gtk_settings_get_default(), "gtk-recent-files-enabled", FALSE, nullptr);
        return made;
    }();
    return dir;
}


class Client;
CefRefPtr<Client> g_client;

class Client : public CefClient,
               public CefLifeSpanHandler,
               public CefLoadHandler,
               public CefDisplayHandler,
               public CefJSDialogHandler,
               public CefRequestHandler,
               public CefDragHandler,
               public CefContextMenuHandler,
               public CefRunFileDialogCallback {
public:
    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
    CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
    CefRefPtr<CefJSDialogHandler> GetJSDialogHandler() override { return this; }
    CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
    CefRefPtr<CefDragHandler> GetDragHandler() override { return this; }
    CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() override { return this; }

    CefRefPtr<CefBrowser> browser;
    int loads = 0;
    int step = 0;
    int terminations = 0;
    // The main frame as it was before the renderer ended.
    CefRefPtr<CefFrame> heldFrame;
    bool clearMenu = false;

    // The hang scenario's steps through the engine's time: the watch's question, then its deadline.
    void passAHang(std::function<void()> then) {
        CefTestAdvanceClock(cef_engine::kHangCheckMs);
        // Behind the question the advance made due.
        post(TID_UI, [then] {
            CefTestAdvanceClock(cef_engine::kHangMs);
            post(TID_UI, then);
        });
    }
    void holdDialog(CefRefPtr<CefJSDialogCallback> cb) {
        emit("dialog-held");
        CefTestAdvanceClock(cef_engine::kHangCheckMs);
        post(TID_UI, [cb] {
            for (int i = 0; i < 3; ++i) CefTestAdvanceClock(cef_engine::kHangMs);
            post(TID_UI, [cb] {
                emit("dialog-answered");
                cb->Continue(true, "");
            });
        });
    }

    void send(const std::string& name, std::initializer_list<std::string> args = {}) {
        bool ok = browser->SendProcessMessage(PID_RENDERER, message(name, args));
        if (!ok) emit("send-failed " + name);
    }
    void load(const std::string& url) { browser->GetMainFrame()->LoadURL(url); }

    // Life span
    void OnAfterCreated(CefRefPtr<CefBrowser> b) override {
        browser = b;
        emit("after-created id=" + std::to_string(b->GetIdentifier()) + " window=" +
             (b->GetHost()->GetWindowHandle() ? "yes" : "no"));
        // The renderer is still starting: this waits and arrives after OnBrowserCreated.
        send("early");
    }
    bool DoClose(CefRefPtr<CefBrowser>) override {
        emit("do-close");
        return false;
    }
    void OnBeforeClose(CefRefPtr<CefBrowser> b) override {
        emit("before-close id=" + std::to_string(b->GetIdentifier()));
        browser = nullptr;
        CefQuitMessageLoop();
    }
    bool OnBeforePopup(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString& url, const CefString& target,
                       const CefPopupFeatures&, CefWindowInfo&, CefRefPtr<CefClient>&, CefBrowserSettings&,
                       bool*) override {
        emit("popup " + str(url) + " target=" + str(target));
        next();
        return true;
    }

    // Load
    void OnLoadingStateChange(CefRefPtr<CefBrowser>, bool isLoading, bool, bool) override {
        emit(std::string("loading=") + (isLoading ? "1" : "0"));
    }
    void OnLoadStart(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame) override {
        emit("load-start " + str(frame->GetURL()));
    }
    void OnLoadEnd(CefRefPtr<CefBrowser> b, CefRefPtr<CefFrame> frame, int status) override {
        emit("load-end " + std::to_string(status) + " " + str(frame->GetURL()) + " main=" +
             (frame->IsMain() ? "1" : "0") + " id=" + std::to_string(b->GetIdentifier()));
        ++loads;
        if (programLoadsScenario())
            programLoad(true, str(frame->GetURL()));
        else
            next();
    }
    void OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, ErrorCode code, const CefString&,
                     const CefString& url) override {
        emit("load-error " + std::to_string(code) + " " + str(url) + " frame-url=" + str(frame->GetURL()));
        if (g_scenario == "loads") next();
        if (programLoadsScenario()) programLoad(false, str(url));
    }

    // Display
    void OnAddressChange(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString& url) override {
        emit("address " + str(url));
    }
    void OnTitleChange(CefRefPtr<CefBrowser>, const CefString& title) override {
        emit("title " + str(title));
        if ((g_scenario == "close" || g_scenario == "close-unanswered") && str(title) == "asks before unload") next();
    }
    bool OnConsoleMessage(CefRefPtr<CefBrowser>, const CefString& msg, const CefString& source, int line) override {
        emit("console " + str(msg) + " source=" + str(source) + " line=" + std::to_string(line));
        // Pages log lines of their own (a failed load, for one): only the lines asked for go on.
        if (str(msg) == "hello console") next();
        return true;
    }

    // Script dialogs: every dialog is answered later, from another thread.
    bool OnJSDialog(CefRefPtr<CefBrowser>, const CefString&, const CefString&, JSDialogType type,
                    const CefString& text, const CefString&, CefRefPtr<CefJSDialogCallback> cb, bool&) override {
        emit("jsdialog type=" + std::to_string(type) + " " + str(text));
        // Taken, then let go unanswered: the page must not wait for good.
        if (str(text) == "dropped text") return true;
        // Held while the engine's time passes the hang watch's deadline several times over, as a
        // person reading it would hold it; then answered.
        if (str(text) == "held text") {
            holdDialog(cb);
            return true;
        }
        // Not taken: the engine shows it, and the scripted user answers there.
        if (str(text) == "declined text") {
            g_idle_add(answerShownPrompt, nullptr);
            return false;
        }
        std::thread([cb] { cb->Continue(true, ""); }).detach();
        return true;
    }
    bool OnBeforeUnloadDialog(CefRefPtr<CefBrowser>, const CefString& text, bool,
                              CefRefPtr<CefJSDialogCallback> cb) override {
        emit("beforeunload-dialog " + str(text));
        post(TID_UI, [cb] { cb->Continue(true, ""); });
        return true;
    }
    void OnDialogClosed(CefRefPtr<CefBrowser>) override { emit("dialog-closed"); }

    // Request
    void OnRenderProcessTerminated(CefRefPtr<CefBrowser> b, TerminationStatus status) override {
        ++terminations;
        emit("terminated status=" + std::to_string(status) + " frame-valid=" +
             std::to_string(b->GetMainFrame()->IsValid()) +
             (heldFrame ? " held-valid=" + std::to_string(heldFrame->IsValid()) : std::string()) + " send=" +
             std::to_string(b->SendProcessMessage(PID_RENDERER, message("after-death"))));
        // The loads asked for before the end are the ones to see.
        if (g_scenario.rfind("kill-then-", 0) == 0) return;
        // The next navigation starts a new renderer.
        load("data:text/html,crash%20page");
    }
    // As the client judges: a data: document only when the program loads it (its crash page), never
    // when the page navigates to one.
    bool OnBeforeBrowse(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest> request, bool) override {
        if (!programLoadsScenario()) return false;
        const std::string url = str(request->GetURL());
        const bool explicitly = request->GetTransitionType() == TT_EXPLICIT;
        emit("browse " + url + " explicit=" + std::to_string(explicitly));
        return url.rfind("data:", 0) == 0 && !explicitly;
    }

    // Drag and context menu
    bool OnDragEnter(CefRefPtr<CefBrowser>, CefRefPtr<CefDragData> data, DragOperationsMask) override {
        std::vector<CefString> names;
        data->GetFileNames(names);
        std::string s;
        for (auto& n : names) s += " " + str(n);
        emit("drag-enter" + s);
        return false;
    }
    void OnBeforeContextMenu(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefContextMenuParams>,
                             CefRefPtr<CefMenuModel> model) override {
        emit("context-menu items=" + std::to_string(model->GetCount()));
        if (clearMenu) model->Clear();
    }
    bool OnContextMenuCommand(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefContextMenuParams>, int id,
                              EventFlags) override {
        emit("context-command " + std::to_string(id));
        return true;
    }
    void OnContextMenuDismissed(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>) override { emit("context-dismissed"); }

    void OnFileDialogDismissed(CefRefPtr<CefBrowserHost>, const std::vector<CefString>& paths) override {
        std::string s;
        // The chosen files are named from the test's own folder.
        for (auto& p : paths) {
            const std::string path = str(p);
            s += " " + (path.rfind(musicFolder(), 0) == 0 ? "<dir>" + path.substr(musicFolder().size()) : path);
        }
        emit("file-dialog" + std::to_string(paths.size()) + s);
        next();
    }

    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> b, CefProcessId source,
                                  CefRefPtr<CefProcessMessage> msg) override;

    void next();
    // A main frame's load ended (`ended`) or failed, of `url`: the program-loads scenarios' next step.
    void programLoad(bool ended, const std::string& url);
    void snapshot();

    IMPLEMENT_REFCOUNTING(Client);
};

// Per-scenario state of the message-order check.
struct Ordering {
    int expectedUi = 0, expectedIo = 0, expectedPool = 0, expectedRenderer = 0, expectedRendererThread = 0;
    bool ok = true;
    int received = 0;
};
Ordering g_order;
constexpr int kBurst = 200;

std::string hexColour(uint32_t argb) {
    char text[8];
    std::snprintf(text, sizeof text, "#%06x", argb & 0xffffffu);
    return text;
}

// A P6 picture of the snapshot, for a person to look at.
void writePpm(const std::string& file, int w, int h, const std::vector<uint32_t>& argb) {
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P6\n%d %d\n255\n", w, h);
    for (uint32_t p : argb) {
        const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                                      static_cast<unsigned char>(p)};
        std::fwrite(rgb, 1, 3, f);
    }
    std::fclose(f);
}

// The page of the snapshot scenario: a magenta block in the top left corner of a green page.
const char kColouredPage[] =
    "<html><body style='margin:0;background:#1d8f4e'>"
    "<div style='width:200px;height:100px;background:#d0308a'></div></body></html>";

// Sends `signal`, as an outside killer would, to the web processes WebKit started for this browser
// process; returns the ones it reached.
std::vector<int> signalWebProcesses(int signal) {
    std::vector<int> reached;
    for (long pid : Vorlyn::Fixture::childProcesses(::getpid(), "WebKitWebProcess"))
        if (::kill(static_cast<pid_t>(pid), signal) == 0) reached.push_back(static_cast<int>(pid));
    return reached;
}

// Waits until process `pid` has ended, at most `ms`. An end its parent has not reaped yet counts:
// WebKit reaps its web processes on the UI thread, and learns of their end there.
bool waitEnded(int pid, int ms) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return errno == ESRCH;
    pollfd ended{fd, POLLIN, 0};
    const bool done = ::poll(&ended, 1, ms) == 1;
    ::close(fd);
    return done;
}

void Client::snapshot() {
    CefRefPtr<Client> self = this;
    CefTestSnapshot(browser, [self](int w, int h, std::vector<uint32_t> argb) {
        if (w <= 0 || h <= 0) {
            emit("snapshot none");
        } else {
            auto at = [&](int x, int y) { return argb[static_cast<size_t>(y) * static_cast<size_t>(w) + x]; };
            emit("snapshot " + std::to_string(w) + "x" + std::to_string(h) + " ui=" +
                 std::to_string(CefCurrentlyOn(TID_UI)) + " corner=" + hexColour(at(20, 20)) +
                 " centre=" + hexColour(at(w / 2, h / 2)) + " alpha=" + std::to_string(at(w / 2, h / 2) >> 24));
            if (!g_snapshotFile.empty()) writePpm(g_snapshotFile, w, h, argb);
        }
        self->browser->GetHost()->CloseBrowser(true);
    });
}

void sendBurst(CefRefPtr<CefBrowser> b, const std::string& source) {
    for (int i = 0; i < kBurst; ++i) {
        CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create("echo");
        m->GetArgumentList()->SetString(0, source);
        m->GetArgumentList()->SetInt(1, i);
        b->SendProcessMessage(PID_RENDERER, m);
        // The sender's object may change at once: what was sent stays as it was.
        m->GetArgumentList()->SetInt(1, -1);
    }
}

bool Client::OnProcessMessageReceived(CefRefPtr<CefBrowser> b, CefProcessId source,
                                      CefRefPtr<CefProcessMessage> msg) {
    std::string name = str(msg->GetName());
    CefRefPtr<CefListValue> args = msg->GetArgumentList();
    if (name == "deep") {
        emit("message deep depth=" + std::to_string(depthOf(args)));
        return true;
    }
    if (name == "echo" || name == "seq") {
        std::string from = str(args->GetString(0));
        int n = args->GetInt(1);
        int* expected = from == "ui" ? &g_order.expectedUi
                      : from == "io" ? &g_order.expectedIo
                      : from == "pool" ? &g_order.expectedPool
                      : from == "renderer" ? &g_order.expectedRenderer
                                           : &g_order.expectedRendererThread;
        if (n != (*expected)++ || b->GetIdentifier() != browser->GetIdentifier() || source != PID_RENDERER ||
            !msg->IsReadOnly() || !CefCurrentlyOn(TID_UI))
            g_order.ok = false;
        if (++g_order.received == 5 * kBurst) {
            emit(std::string("order ") + (g_order.ok ? "ok" : "broken") + " received=" +
                 std::to_string(g_order.received));
            browser->GetHost()->CloseBrowser(true);
        }
        return true;
    }
    if (name == "let-go") {
        // Right behind the decision's task on the browser's thread, before WebKit's word of the
        // navigation's start.
        emit("message let-go");
        load(kProgramPage);
        return true;
    }
    std::string text = "message " + name;
    for (size_t i = 0; i < args->GetSize(); ++i)
        text += " " + (args->GetType(i) == VTYPE_STRING ? str(args->GetString(i)) : std::to_string(args->GetInt(i)));
    emit(text);
    if (name != "early") next();
    return true;
}

void Client::programLoad(bool ended, const std::string& url) {
    const bool atStart = ended && url == "data:text/html,start";
    if (g_scenario == "program-loads") {
        if (atStart) {
            browser->GetMainFrame()->LoadString("<p>the page</p>", "http://page.tarsek.com/");
        } else if (ended && url == "http://page.tarsek.com/") {
            // The page navigates within its site; the program asks for its own load as soon as that
            // navigation is let go on, before WebKit's word of its start ("let-go").
            browser->GetMainFrame()->ExecuteJavaScript(std::string("location.href = '") + kPageNavigation + "';", "", 1);
        } else if (ended && url == kProgramPage) {
            // The page's own navigation to a data: document.
            browser->GetMainFrame()->ExecuteJavaScript("location.href = 'data:text/html,page';", "", 1);
        } else if (!ended && url != kPageNavigation) {
            browser->GetHost()->CloseBrowser(true);
        }
    } else if (loadsInARow() > 0) {
        const int count = loadsInARow();
        if (atStart) {
            if (g_scenario.rfind("kill-then-", 0) == 0) {
                // Ended, and not yet told: WebKit hears of it on this thread, after this task.
                int killed = 0;
                for (int pid : signalWebProcesses(SIGKILL)) killed += waitEnded(pid, 30000);
                emit("killed-web-processes " + std::to_string(killed));
            }
            for (int i = 0; i < count; ++i) {
                if (rowLoadIsUrl(i))
                    load(rowUrl(i));
                else
                    browser->GetMainFrame()->LoadString("<p>" + std::to_string(i) + "</p>", rowUrl(i));
            }
        } else if (url == rowUrl(count - 1)) {
            browser->GetHost()->CloseBrowser(true);
        }
    }
}

// The scenarios: each step runs when the previous one reported back.
void Client::next() {
    int s = step++;
    if (g_scenario == "startup") {
        if (s == 0) send("ping", {"hello"});
        else if (s == 1) browser->GetHost()->CloseBrowser(false);
    } else if (g_scenario == "deep-messages") {
        if (s == 0) {
            sendDeepMessages(browser, PID_RENDERER);
            send("deep-back");
        } else if (s == 1) {
            browser->GetHost()->CloseBrowser(true);
        }
    } else if (g_scenario == "shutdown-open") {
        // The loop ends with the browser open; the client keeps it until OnBeforeClose.
        if (s == 0) CefQuitMessageLoop();
    } else if (g_scenario == "messages") {
        if (s != 0) return;
        CefRefPtr<CefBrowser> b = browser;
        send("burst");  // the renderer answers from its thread and from a thread of its own
        sendBurst(b, "ui");
        post(TID_IO, [b] { sendBurst(b, "io"); });
        std::thread([b] { sendBurst(b, "pool"); }).detach();
    } else if (g_scenario == "close") {
        // The page asks before it is left, as pages do; script the browser runs counts as the
        // user's, whom a page must have met before it may ask.
        if (s == 0)
            browser->GetMainFrame()->ExecuteJavaScript(
                "addEventListener('beforeunload', e => { e.preventDefault(); e.returnValue = 'Leave this page?'; });"
                "document.title = 'asks before unload';",
                "http://test.tarsek.com/close.js", 1);
        else if (s == 1) browser->GetHost()->CloseBrowser(false);
    } else if (g_scenario == "close-unanswered") {
        // The page's web process ends as the close asks the page, as at the end of a desktop session,
        // which sends every process of the session its SIGTERM at once: WebKit asks a process it
        // does not know to be gone yet, and learns of its end while it waits for the answer. A page
        // without a beforeunload handler would not be asked.
        if (s == 0) {
            browser->GetMainFrame()->ExecuteJavaScript(
                "addEventListener('beforeunload', () => {}); document.title = 'asks before unload';",
                "http://test.tarsek.com/close.js", 1);
        } else if (s == 1) {
            int ended = 0;
            for (int pid : signalWebProcesses(SIGTERM)) ended += waitEnded(pid, 30000);
            emit("ended-web-processes " + std::to_string(ended));
            browser->GetHost()->CloseBrowser(false);
        }
    } else if (g_scenario == "loads") {
        switch (s) {
        case 0: load(g_serverBase + "/status"); break;  // 404 commits
        case 1: load(g_refusedUrl); break;              // fails before commit
        case 2: browser->GetMainFrame()->LoadString("<p>string</p>", "http://string.tarsek.com/page"); break;
        case 3: browser->GetHost()->CloseBrowser(true); break;
        }
    } else if (g_scenario == "snapshot") {
        if (s == 0) browser->GetMainFrame()->LoadString(kColouredPage, "http://paint.tarsek.com/");
        else if (s == 1) snapshot();
    } else if (g_scenario == "window-close" || g_scenario == "window-close-hook") {
        // The user closes the browser's top-level window; the hook takes the close over and the
        // browser stays until the program closes it.
        if (s == 0 && g_scenario == "window-close-hook") {
            CefRefPtr<CefBrowser> b = browser;
            CefSetWindowCloseHook([b](cef_window_handle_t window) {
                emit(std::string("close-hook own-window=") + (window == b->GetHost()->GetWindowHandle() ? "1" : "0") +
                     " ui=" + std::to_string(CefCurrentlyOn(TID_UI)));
                post(TID_UI, [b] {
                    emit("still-open");
                    b->GetHost()->CloseBrowser(true);
                });
                return true;
            });
        }
        if (s == 0) CefTestCloseWindow(browser);
    } else if (g_scenario == "webprocess-kill") {
        if (s == 0) emit("killed-web-processes " + std::to_string(signalWebProcesses(SIGKILL).size()));
        else if (s == 1) browser->GetHost()->CloseBrowser(false);
    } else if (g_scenario.rfind("crash-", 0) == 0 || g_scenario == "exit0") {
        if (s == 0) {
            emit("renderer-pid " + std::to_string(CefTestRendererPid(browser) > 0));
            heldFrame = browser->GetMainFrame();
            if (g_scenario == "crash-kill") CefTestEndRenderer(browser, CefTestRendererEnd::Kill);
            if (g_scenario == "crash-segv") CefTestEndRenderer(browser, CefTestRendererEnd::Crash);
            if (g_scenario == "crash-exit3") CefTestEndRenderer(browser, CefTestRendererEnd::Exit, 3);
            if (g_scenario == "exit0") CefTestEndRenderer(browser, CefTestRendererEnd::Exit, 0);
        } else if (s == 1) {
            browser->GetHost()->CloseBrowser(false);
        }
    } else if (g_scenario == "orphan") {
        // The renderer blocks its main thread for good; then the browser dies without a word, as a
        // killed process does. The renderer must end by itself all the same.
        if (s == 0) {
            send("block");
        } else if (s == 1) {
            emit("browser-dies");
            std::fflush(stdout);
            std::_Exit(0);
        }
    } else if (g_scenario == "hang") {
        // The page is busy for seconds, then holds a script dialog open on its person, then blocks
        // for good: only the last ends, as a hang. Each answer of the page is followed by a ping,
        // whose pong comes back behind the page's answers to the watch.
        switch (s) {
        case 0:
            send("busy");
            post(TID_UI, [] { CefTestAdvanceClock(cef_engine::kHangCheckMs); });
            break;
        case 1: send("ping", {"after busy"}); break;
        case 2:
            CefTestAdvanceClock(cef_engine::kHangMs);
            post(TID_UI, [this] {
                emit("busy page alive");
                send("held-dialog");
            });
            break;
        case 3: send("ping", {"after dialog"}); break;
        case 4:
            CefTestAdvanceClock(cef_engine::kHangMs);
            post(TID_UI, [this] {
                emit("dialog page alive");
                send("block");
            });
            break;
        case 5: passAHang([] {}); break;
        case 6: {
            int logged = 0;
            for (const std::string& line : CefTestEngineLog())
                if (line.find("ms: it is ended as a hang") != std::string::npos) ++logged;
            emit("hangs-logged " + std::to_string(logged));
            browser->GetHost()->CloseBrowser(true);
            break;
        }
        }
    } else if (g_scenario == "handlers") {
        switch (s) {
        case 0: send("console", {"hello console", "http://test.tarsek.com/app.js"}); break;
        case 1: send("dialogs"); break;
        case 2: send("popup", {"http://pop.tarsek.com/", ""}); break;
        case 3: CefTestActivateLink(browser, "http://link.tarsek.com/", "_blank"); break;
        case 4:
            CefTestSetFileDialogAnswers({{musicFolder() + "/a.mp3", musicFolder() + "/b.mp3"}, {}});
            browser->GetHost()->RunFileDialog(FILE_DIALOG_OPEN_MULTIPLE, "Add", musicFolder(),
                                              {".mp3", "audio/flac", "bad"}, this);
            emit("file-dialog-shown " + shownFileDialog());
            break;
        case 5:
            browser->GetHost()->RunFileDialog(FILE_DIALOG_OPEN, "", "", {}, this);
            emit("file-dialog-shown " + shownFileDialog());
            break;
        case 6:
            std::filesystem::remove_all(musicFolder());
            emit(std::string("drag-refused=") + (CefTestDragFiles(browser, {"/music/x.mp3", "/music/y.flac"}) ? "1" : "0"));
            clearMenu = true;
            CefTestContextMenu(browser, 26500);
            clearMenu = false;
            CefTestContextMenu(browser, 26500);
            // The renderer stops this one and says so.
            CefTestActivateLink(browser, "about:blank?stopped", "");
            break;
        case 7: CefTestActivateLink(browser, "about:blank?linked", ""); break;
        case 8: browser->GetHost()->CloseBrowser(true); break;
        }
    }
}

// --- the application (both processes) -------------------------------------------------------------

class App : public EngineApp {
public:
    void OnBeforeCommandLineProcessing(const CefString& type, CefRefPtr<CefCommandLine> cmd) override {
        emit("obclp type=" + str(type) + " ui=" + std::to_string(CefCurrentlyOn(TID_UI)) + " renderer=" +
             std::to_string(CefCurrentlyOn(TID_RENDERER)));
        if (type.empty()) cmd->AppendSwitch("disable-gpu");
    }
    void OnRegisterCustomSchemes(CefRefPtr<CefSchemeRegistrar> r) override {
        bool first = r->AddCustomScheme("lyrics", false, false, false);
        bool repeated = r->AddCustomScheme("lyrics", false, false, false);
        bool builtIn = r->AddCustomScheme("https", false, false, false);
        // Custom schemes are kept as written: a standard one (with host, port and origin) is refused.
        bool standard = r->AddCustomScheme("stations", true, false, false);
        int logged = 0;
        for (const std::string& line : CefTestEngineLog())
            if (line.find("custom scheme \"stations\" refused: standard custom schemes are not supported") !=
                std::string::npos)
                ++logged;
        emit("schemes " + std::to_string(first) + std::to_string(repeated) + std::to_string(builtIn) +
             std::to_string(standard) + " logged=" + std::to_string(logged));
    }

    // What the engine says it runs with in this process.
    static void reportEngine() {
        const CefSettings s = CefTestEngineSettings();
        std::string schemes, whitelist;
        for (const CefString& scheme : CefTestDeclaredSchemes()) schemes += str(scheme) + ",";
        for (const CefTestWhitelistEntry& e : CefTestCrossOriginWhitelist())
            whitelist += str(e.source_origin) + ">" + str(e.target_protocol) + "://" + str(e.target_domain) +
                         (e.allow_target_subdomains ? "+" : "") + ",";
        emit("engine ua=" + str(s.user_agent) + " locale=" + str(s.locale) + " severity=" +
             std::to_string(s.log_severity) + " stack=" + std::to_string(s.uncaught_exception_stack_size) +
             " sandbox-off=" + std::to_string(s.no_sandbox) + " schemes=" + schemes + " whitelist=" + whitelist);
    }

    // Browser process
    void OnContextInitialized() override {
        emit("context-initialized ui=" + std::to_string(CefCurrentlyOn(TID_UI)) + " disable-gpu=" +
             std::to_string(CefCommandLine::GetGlobalCommandLine()->HasSwitch("disable-gpu")));
        if (g_scenario == "startup") {
            CefAddCrossOriginWhitelistEntry("https://www.tarsek.com", "https", "images.tarsekimg.com", false);
            CefAddCrossOriginWhitelistEntry("https://www.tarsek.de", "lyrics", "", true);
            reportEngine();
        }
        g_client = new Client;
        CefWindowInfo info;
        info.style = 0x56010000;
        CefBrowserSettings settings;
        settings.plugins = STATE_DISABLED;
        std::string url = g_scenario == "loads" ? g_serverBase + "/who" : "data:text/html,start";
        CefBrowserHost::CreateBrowser(info, g_client.get(), url, settings);
    }
    void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> cmd) override {
        emit("child-launch ui=" + std::to_string(CefCurrentlyOn(TID_UI)));
        cmd->AppendSwitchWithValue("scenario", g_scenario);
        if (g_scenario == "orphan") cmd->AppendSwitchWithValue("renderer-orphan-grace-ms", "300");
        cmd->AppendArgument("extra argument");
    }
    void OnRenderProcessThreadCreated(CefRefPtr<CefListValue> extra) override {
        extra->SetString(0, "extra-info");
        extra->SetInt(1, 42);
    }

    // Renderer process
    void OnRenderThreadCreated(CefRefPtr<CefListValue> extra) override {
        CefRefPtr<CefCommandLine> cmd = CefCommandLine::GetGlobalCommandLine();
        std::vector<CefString> argv, args;
        cmd->GetArgv(argv);
        cmd->GetArguments(args);
        emit("thread-created extra=" + str(extra->GetString(0)) + "," + std::to_string(extra->GetInt(1)) +
             " first=" + (argv.size() > 1 ? str(argv[1]) : "") + " scenario=" + str(cmd->GetSwitchValue("scenario")) +
             " args=" + (args.empty() ? "" : str(args.back())) +
             " renderer=" + std::to_string(CefCurrentlyOn(TID_RENDERER)));
    }
    void OnWebKitInitialized() override { emit("webkit-initialized"); }
    void OnBrowserCreated(CefRefPtr<CefBrowser> b) override {
        emit("browser-created id=" + std::to_string(b->GetIdentifier()) + " host=" + (b->GetHost() ? "1" : "0"));
        if (CefCommandLine::GetGlobalCommandLine()->GetSwitchValue("scenario") == "startup") reportEngine();
    }
    void OnBrowserDestroyed(CefRefPtr<CefBrowser> b) override {
        emit("browser-destroyed id=" + std::to_string(b->GetIdentifier()));
    }
    bool OnBeforeNavigation(CefRefPtr<CefBrowser> b, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                            NavigationType type, bool) override {
        const std::string url = str(request->GetURL());
        emit("before-navigation " + url + " type=" + std::to_string(type) + " frame-url=" + str(frame->GetURL()));
        const bool stop = url.find("stopped") != std::string::npos;
        // Told after the decision has left, so the browser has used it by the time it hears this.
        if (stop) post(TID_RENDERER, [b, url] { b->SendProcessMessage(PID_BROWSER, message("navigation-stopped", {url})); });
        if (url == kPageNavigation) post(TID_RENDERER, [b] { b->SendProcessMessage(PID_BROWSER, message("let-go")); });
        return stop;
    }
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> b, CefProcessId source,
                                  CefRefPtr<CefProcessMessage> msg) override;

    IMPLEMENT_REFCOUNTING(App);
};

void rendererBurst(CefRefPtr<CefBrowser> b, const std::string& from) {
    for (int i = 0; i < kBurst; ++i) {
        CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create("seq");
        m->GetArgumentList()->SetString(0, from);
        m->GetArgumentList()->SetInt(1, i);
        b->SendProcessMessage(PID_BROWSER, m);
    }
}

bool App::OnProcessMessageReceived(CefRefPtr<CefBrowser> b, CefProcessId source, CefRefPtr<CefProcessMessage> msg) {
    std::string name = str(msg->GetName());
    CefRefPtr<CefListValue> args = msg->GetArgumentList();
    CefRefPtr<CefFrame> frame = b->GetMainFrame();
    if (name == "echo") {
        CefRefPtr<CefProcessMessage> reply = CefProcessMessage::Create("echo");
        reply->GetArgumentList()->SetString(0, args->GetString(0));
        reply->GetArgumentList()->SetInt(1, args->GetInt(1));
        b->SendProcessMessage(PID_BROWSER, reply);
        return true;
    }
    emit("message " + name + " source=" + std::to_string(source) + " id=" + std::to_string(b->GetIdentifier()) +
         " readonly=" + std::to_string(msg->IsReadOnly()));
    if (name == "deep") {
        emit("message deep depth=" + std::to_string(depthOf(args)));
    } else if (name == "deep-back") {
        sendDeepMessages(b, PID_BROWSER);
        b->SendProcessMessage(PID_BROWSER, message("deep-done"));
    } else if (name == "ping") {
        b->SendProcessMessage(PID_BROWSER, message("pong", {str(args->GetString(0))}));
    } else if (name == "block") {
        emit("blocking pid=" + std::to_string(::getpid()));
        b->SendProcessMessage(PID_BROWSER, message("blocking"));
        // As a native call that never returns would; bounded, so a failing run leaves no process.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        emit("block ended");
    } else if (name == "busy") {
        // As a page's script that works for a few seconds.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < until) {
        }
        b->SendProcessMessage(PID_BROWSER, message("busy-done"));
    } else if (name == "held-dialog") {
        CefTestRunJSDialog(frame, JSDIALOGTYPE_ALERT, "held text", "", nullptr);
        b->SendProcessMessage(PID_BROWSER, message("dialog-done"));
    } else if (name == "burst") {
        rendererBurst(b, "renderer");
        std::thread t([b] { rendererBurst(b, "renderer-thread"); });
        t.join();
    } else if (name == "console") {
        CefTestConsoleMessage(frame, args->GetString(0), args->GetString(1), 42);
    } else if (name == "dialogs") {
        CefString input = "unchanged";
        bool alert = CefTestRunJSDialog(frame, JSDIALOGTYPE_ALERT, "alert text", "", nullptr);
        bool confirm = CefTestRunJSDialog(frame, JSDIALOGTYPE_CONFIRM, "confirm text", "", nullptr);
        bool prompt = CefTestRunJSDialog(frame, JSDIALOGTYPE_PROMPT, "prompt text", "default", &input);
        bool dropped = CefTestRunJSDialog(frame, JSDIALOGTYPE_CONFIRM, "dropped text", "", nullptr);
        CefString typed = "unchanged";
        bool declined = CefTestRunJSDialog(frame, JSDIALOGTYPE_PROMPT, "declined text", "say", &typed);
        b->SendProcessMessage(PID_BROWSER, message("dialog-results", {std::to_string(alert), std::to_string(confirm),
                                                                      std::to_string(prompt), "[" + str(input) + "]",
                                                                      std::to_string(dropped), std::to_string(declined),
                                                                      "[" + str(typed) + "]"}));
    } else if (name == "popup") {
        CefTestOpenWindow(frame, args->GetString(0), args->GetString(1));
    }
    return true;
}

}  // namespace

namespace EngineTestApp {

CefRefPtr<CefApp> makeApp() { return new App; }

int browserMain(int argc, char* argv[]) {
    CefMainArgs args(argc, argv);
    readRole(argc, argv);
    CefRefPtr<App> app = new App;
    // Other roles (gpu, utility) are answered here, as the client's process entry does.
    int code = CefExecuteProcess(args, app.get(), nullptr);
    if (code >= 0) return code;
    emit("execute-process=" + std::to_string(code));
    g_scenario = argc > 1 ? argv[1] : "startup";
    if (g_scenario == "loads") {
        g_server.reset(new RawServer);
        g_serverBase = "http://127.0.0.1:" + std::to_string(g_server->port());
        g_refusedUrl = "http://127.0.0.1:" + std::to_string(closedPort()) + "/";
        emit("servers base=" + g_serverBase + " refused=" + g_refusedUrl);
    }
    if (g_scenario == "snapshot" && argc > 2) g_snapshotFile = argv[2];
    // The hang watch's time moves only as the scenario moves it.
    if (g_scenario == "hang") CefTestUseManualClock();
    CefSettings settings;
    settings.log_severity = LOGSEVERITY_INFO;
    settings.locale = "en_US";
    settings.user_agent = "TestAgent/1.0";
    settings.uncaught_exception_stack_size = 10;
    settings.no_sandbox = true;
    bool ok = CefInitialize(args, settings, app.get(), nullptr);
    emit(std::string("initialize-returned ") + (ok ? "1" : "0") + " again=" +
         std::to_string(CefInitialize(args, settings, app.get(), nullptr)));
    CefRunMessageLoop();
    emit("loop-ended");
    CefShutdown();
    g_server.reset();
    emit("post-after-shutdown=" + std::to_string(CefPostTask(TID_UI, NewCefRunnableFunction([] {}))));
    g_client = nullptr;
    app = nullptr;
    emit("end");
    return 0;
}

}  // namespace EngineTestApp
