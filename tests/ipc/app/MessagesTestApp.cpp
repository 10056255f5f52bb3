// A small two-process application of the message layer, started by the app tests as a child
// process: `messages_test_app <scenario>` runs the browser process through one scenario and its
// renderer (in WebKit's web process, with this program's module) answers. Both processes route
// every message through their ProcessMessageRouter and print what they see, one line per event
// ("B:" browser, "R:" renderer), including every log line, on stdout, which the tests read.
#include <QStringList>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "ipc/AppFeatures.h"
#include "Util/src/LogStream.h"
#include "ipc/CustomerInfo.h"
#include "app/DragHandler.h"
#include "app/NativeMessageQueue.h"
#include "ipc/ProcessMessageRouter.h"
#include "ipc/ProcessMessageUtil.h"
#include "ipc/ProcessType.h"
#include "support/RouterTestApp.h"

using namespace Vorlyn;
using namespace Vorlyn::TestApp;

namespace {

// Each process has its own copy. The browser sets it from its arguments, and the renderer reads it
// from a command-line switch before it handles messages.
std::string g_scenario;

// Used by both processes, since the destination is the other process in either case. The payload
// travels as a dictionary, which the receiver turns back into a map with payloadOf().
bool send(const std::string& name, const QVariantMap& payload = {}) {
    CefRefPtr<CefDictionaryValue> dictionary = CefDictionaryValue::Create();
    QtVariantMapToCefDictionaryValue(payload, dictionary);
    return sendProcessMessageToOtherProcess(dictionary, name);
}

// Sends the bare argument list without a payload dictionary. The queue's command messages and the
// malformed object updates are sent this way.
bool sendArguments(const std::string& name, const QVariantList& arguments) {
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
    QtVariantListToCefValueList(arguments, message->GetArgumentList());
    return router().SendProcessMessage(isRendererProcess() ? PID_BROWSER : PID_RENDERER, message);
}

QVariantMap payloadOf(CefRefPtr<CefProcessMessage> message) {
    QVariantMap map;
    CefDictionaryValueToQtVariantMap(getMessagePayload(message->GetArgumentList()), map);
    return map;
}

// Every carried type, as the browser sends it.
QVariantMap carriedValues() {
    // The values sit where a narrowing conversion would show: UINT_MAX is above INT_MAX, while
    // -(1L << 40) and 1 << 32 need more than 32 bits. The string has a leading U+FEFF and a
    // character outside the basic plane. The empty string and the empty map must come back as
    // empty values, not go missing.
    return QVariantMap{
        {"bool", true},
        {"int", -7},
        {"long", QVariant::fromValue<long>(-(1L << 40))},
        {"u32", 5u},
        {"u32max", UINT_MAX},
        {"s64", qlonglong(-2)},
        {"u64", qulonglong(1) << 32},
        {"double", 2.5},
        {"string", QString::fromUtf16(u"\uFEFFcaf\u00E9 \U0001F3B5")},
        {"emptyString", QString("")},
        {"map", QVariantMap{{"inner", QVariantMap{{"n", 1}, {"l", QVariantList{QString("x"), 2u}}}}}},
        {"emptyMap", QVariantMap{}},
        {"list", QVariantList{1, QVariantList{2, 3}}},
    };
}

// What comes back: a long travels as the 64-bit number it is here.
QVariantMap expectedBack() {
    QVariantMap values = carriedValues();
    // long and qlonglong are different QVariant types even where both have 64 bits, so sameValue()
    // would report a difference without this replacement.
    values["long"] = qlonglong(-(1LL << 40));
    return values;
}

// Equal values of equal types, to any depth; the first difference is named in `where`.
bool sameValue(const QVariant& a, const QVariant& b, const QString& at, QString& where) {
    // The types are compared first because QVariant's == converts between numbers: an int 5 equals
    // an unsigned 5u, which would hide a changed type.
    if (a.userType() != b.userType() || a != b) {
        where = at;
        return false;
    }
    if (a.userType() == QMetaType::QVariantMap) {
        const QVariantMap ma = a.toMap(), mb = b.toMap();
        // Maps that compare equal may still hold numbers of different types, so each value is
        // checked again. Both maps have the same keys at this point.
        for (const QString& key : mb.keys())
            if (!sameValue(ma.value(key), mb[key], at + "." + key, where))
                return false;
    } else if (a.userType() == QMetaType::QVariantList) {
        // Equal lists have equal lengths, so la[i] stays in range. The path grows by the index:
        // "payload.list.1.0" is the 2 in the list {1, {2, 3}}.
        const QVariantList la = a.toList(), lb = b.toList();
        for (int i = 0; i < lb.size(); ++i)
            if (!sameValue(la[i], lb[i], at + "." + QString::number(i), where))
                return false;
    }
    return true;
}

// The two flags are printed as 1 or 0 with nothing between them. C1, M1 and D1 with premiumAccount
// true, nuvexMusicEligible false and a count of 100 read "C1|M1|D1|10|100".
std::string describe(const CustomerInfo::State& s) {
    return s.customerId + "|" + s.marketplaceId + "|" + s.deviceId + "|" + std::to_string(s.premiumAccount) +
           std::to_string(s.nuvexMusicEligible) + "|" + std::to_string(s.maxTrackCount);
}

// The bar goes between paths, not after the last one; an empty list gives an empty text.
std::string joined(const std::vector<CefString>& paths) {
    std::string text;
    for (const CefString& p : paths)
        text += (text.empty() ? "" : "|") + p.ToString();
    return text;
}

// Counts of the change signals of this process's mirrored objects.
int g_customerChanges = 0;
// Raised by the connections that App holds. Browser and renderer count separately, so the two
// printed numbers can differ.
int g_featureChanges = 0;

// --- the browser side ----------------------------------------------------------------------------

class Driver : public TestDriver {
protected:
    // Ready starts the scenario, Done leads from one step to the next, and Converted ends the
    // routing scenario. The names must match those the renderer sends.
    void declareMessageCallbacks() override {
        registerMessageCallback("Ready_TestDriver", this, &Driver::onReady);
        registerMessageCallback("Done_TestDriver", this, &Driver::onDone);
        registerMessageCallback("Converted_TestDriver", this, &Driver::onConverted);
    }

private:
    // The renderer returns the same number in its Done message, which is how onDone() knows what
    // has finished. One step is under way at a time.
    void step(int n) { send("Step_TestRenderer", {{"step", n}}); }

    // The renderer sends Ready after registering its handlers, so nothing sent from here can
    // arrive before there is a handler for it.
    bool onReady(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage>) {
        // Convert goes last because its reply closes the browser. The three messages before it
        // produce no reply, so the run could not end on them.
        if (g_scenario == "routing") {
            send("Nobody_TestRenderer");
            send("Gone_TestRenderer");
            send("Throw_TestRenderer");
            send("Convert_TestRenderer", carriedValues());
        } else if (g_scenario == "mirror") {
            step(1);
        } else if (g_scenario == "queue") {
            // Three lists for the queue: one text, texts with a number between them, and no
            // arguments. The step follows them, so the renderer has received them when it empties
            // its queue.
            sendArguments("Command_NativeMessageQueue", {"MediaAction_NextTrack"});
            sendArguments("Command_NativeMessageQueue", {"a", 5, "b"});
            sendArguments("Command_NativeMessageQueue", {});
            step(1);
        }
        return true;
    }

    bool onConverted(CefRefPtr<CefBrowser>, CefProcessId source, CefRefPtr<CefProcessMessage> message) {
        QString where;
        // The values have crossed twice and been decoded on each side, so a loss in either
        // direction shows here.
        const bool equal = sameValue(payloadOf(message), expectedBack(), "payload", where);
        say("roundtrip " + std::string(equal ? "equal" : "differs at " + where.toStdString()) +
             " source=" + std::to_string(source));
        closeBrowser();
        return true;
    }

    bool onDone(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message) {
        const int n = payloadOf(message).value("step").toInt();
        // The queue scenario has a single step, so its first Done ends the run.
        if (g_scenario == "queue") {
            closeBrowser();
        } else if (n == 1) {
            // The renderer changed the objects before it sent Done, so these lines show what has
            // reached this process by then.
            say("customer " + describe(CustomerInfo::instance().state()) +
                 " changes=" + std::to_string(g_customerChanges));
            // Of the three features, the renderer set the first to true and the second to false;
            // the third was not in its map.
            say("features 1=" + std::to_string(AppFeatures::isFeatureEnabled(AppFeatures::SHOW_NUVEX_UX_ID)) +
                 " 5=" + std::to_string(AppFeatures::isFeatureEnabled(AppFeatures::PELLOR_VERSION)) +
                 " 2=" + std::to_string(AppFeatures::isFeatureEnabled(AppFeatures::NUVEX_STATIONS_FEATURE_ID)) +
                 " changes=" + std::to_string(g_featureChanges));
            // Set before step 2 is sent, as the renderer reads the list in that step. The first
            // path has characters outside ASCII, so its encoding is tested too.
            DragHandler::instance().setFilesDraggedToBrowser(
                {CefString(u"/music/\u6771\u4EAC.mp3"), CefString("/music/b.flac")});
            step(2);
        } else if (n == 2) {
            // The renderer has emptied its own list by now; the size printed here shows whether
            // that reached the browser.
            say("dragged-after-read " + std::to_string(DragHandler::instance().getFilesDraggedToBrowser().size()));
            // Read after the three malformed updates, to be compared with the customer line of
            // step 1.
            say("customer-after-malformed " + describe(CustomerInfo::instance().state()));
            step(3);
        } else if (n == 3) {
            say("customer " + describe(CustomerInfo::instance().state()) +
                 " signedIn=" + std::to_string(CustomerInfo::instance().isSignedIn()) +
                 " changes=" + std::to_string(g_customerChanges));
            closeBrowser();
        }
        return true;
    }
};

// A global because App hands it to its base class on construction. It exists in the renderer as
// well, as both processes construct App.
Driver g_driver;

// --- the renderer side ---------------------------------------------------------------------------

class Renderer : public ProcessMessageHandler {
protected:
    // Nobody_TestRenderer, which the browser also sends, has no entry here or in Gone.
    void declareMessageCallbacks() override {
        registerMessageCallback("Convert_TestRenderer", this, &Renderer::onConvert);
        registerMessageCallback("Throw_TestRenderer", this, &Renderer::onThrow);
        registerMessageCallback("Step_TestRenderer", this, &Renderer::onStep);
    }

public:
    NativeMessageQueue queue;
    // Counts the queue's signal from process start, so it includes the messages that came with the
    // launch.
    int announced = 0;

private:
    bool onConvert(CefRefPtr<CefBrowser>, CefProcessId source, CefRefPtr<CefProcessMessage> message) {
        const QVariantMap values = payloadOf(message);
        say("converted by renderer source=" + std::to_string(source));
        // QVariantMap iterates in key order, so the printed lines keep a fixed order that the
        // tests can compare.
        for (auto it = values.begin(); it != values.end(); ++it)
            say("type " + it.key().toStdString() + "=" + it.value().typeName());
        // Sends the decoded values, not the message received, so that the reply goes through the
        // conversion again.
        send("Converted_TestDriver", values);
        return true;
    }

    bool onThrow(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage>) {
        // The exception leaves the handler and goes to its caller. Convert was sent after this
        // message and is answered only if the renderer keeps running.
        throw std::runtime_error("renderer handler failed");
    }

    bool onStep(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message) {
        const int n = payloadOf(message).value("step").toInt();
        if (g_scenario == "queue") {
            QStringList texts;
            // Empties the queue, so the printed line holds the start-up messages as well as the
            // commands sent by the browser.
            while (!queue.isEmpty())
                texts << queue.takeNextMessage();
            say("queue " + texts.join(',').toStdString() + " announced=" + std::to_string(announced));
        } else if (n == 1) {
            CustomerInfo::instance().setCustomerInfo("C1", "M1", "D1", true, false, 100);
            // The same values a second time: the counter printed below shows whether an unchanged
            // state is announced again.
            CustomerInfo::instance().setCustomerInfo("C1", "M1", "D1", true, false, 100);
            AppFeatures::setFeatureMap({{AppFeatures::SHOW_NUVEX_UX_ID, true}, {AppFeatures::PELLOR_VERSION, false}});
            say("customer-changes=" + std::to_string(g_customerChanges) +
                 " feature-changes=" + std::to_string(g_featureChanges));
        } else if (n == 2) {
            // What the page's read does: take the paths, then empty the list in both processes.
            say("dragged " + joined(DragHandler::instance().getFilesDraggedToBrowser()));
            DragHandler::instance().clearFilesDraggedToBrowser();
            say("after-read " + std::to_string(DragHandler::instance().getFilesDraggedToBrowser().size()));
            // Three updates that are not valid: plain text, an archive header followed by a huge
            // number and one letter, and two arguments. The browser prints its customer state
            // afterwards.
            sendArguments("CrossProcessObject_CustomerInfo", {"not an archive"});
            sendArguments("CrossProcessObject_CustomerInfo", {"22 serialization::archive 18 0 0 99999999999 C"});
            sendArguments("CrossProcessObject_CustomerInfo", {"one", "two"});
        } else if (n == 3) {
            // Empty ids with a new count; the browser then prints isSignedIn() for this state.
            CustomerInfo::instance().setCustomerInfo("", "", "", true, false, 200);
        }
        // Sent after the step's own messages, so the browser handles those before it prints and
        // moves on.
        send("Done_TestDriver", {{"step", n}});
        return true;
    }
};

// Registered, then destroyed before any message arrives: its name must be unknown afterwards.
class Gone : public ProcessMessageHandler {
protected:
    void declareMessageCallbacks() override { registerMessageCallback("Gone_TestRenderer", this, &Gone::onGone); }

private:
    bool onGone(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage>) {
        say("gone handler called");
        return true;
    }
};

// --- the application (both processes) -------------------------------------------------------------

class App : public RouterApp {
public:
    App() : RouterApp(g_driver) {}

    // Browser process
    void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> commandLine) override {
        // The renderer is another process and does not share g_scenario, so the value travels on
        // its command line.
        commandLine->AppendSwitchWithValue("scenario", g_scenario);
    }
    void OnRenderProcessThreadCreated(CefRefPtr<CefListValue> extra) override {
        // These two texts reach the renderer's OnRenderThreadCreated(), which puts them into its
        // queue.
        extra->SetString(0, "--start");
        extra->SetString(1, "here");
    }

    // Renderer process
    void OnRenderThreadCreated(CefRefPtr<CefListValue> extra) override {
        g_scenario = CefCommandLine::GetGlobalCommandLine()->GetSwitchValue("scenario").ToString();
        // Created here and not in the constructor, because App also runs in the browser process,
        // where this pointer stays null.
        renderer = std::make_unique<Renderer>();
        // Connected before the start-up messages are added; the other way round they would be
        // missing from the count.
        QObject::connect(&renderer->queue, &NativeMessageQueue::signalMessageAdded, [this] { ++renderer->announced; });
        renderer->queue.addMessagesFromValueList(extra);
    }
    void OnBrowserCreated(CefRefPtr<CefBrowser> browser) override {
        {
            // The block ends the handler's life right after its registration, without a call to
            // UnregisterMessageHandler().
            Gone gone;
            router().RegisterMessageHandler(&gone);
        }
        router().RegisterMessageHandler(renderer.get());
        router().RegisterMessageHandler(&renderer->queue);
        RouterApp::OnBrowserCreated(browser);
        // Last, because the browser answers at once with messages for the handlers registered
        // above.
        send("Ready_TestDriver");
    }
    void OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) override {
        RouterApp::OnBrowserDestroyed(browser);
        router().UnregisterMessageHandler(&renderer->queue);
    }

private:
    // The change signals of this process's mirrored objects, counted while the process runs.
    boost::signals2::scoped_connection m_customer = CustomerInfo::instance().connect([] { ++g_customerChanges; });
    // scoped_connection disconnects when App is destroyed. As member initialisers, both
    // connections are in place before App sees its first callback.
    boost::signals2::scoped_connection m_features = AppFeatures::instance().connect([] { ++g_featureChanges; });
    std::unique_ptr<Renderer> renderer;

    IMPLEMENT_REFCOUNTING(App);
};

}  // namespace

namespace Vorlyn::TestApp {

CefRefPtr<CefApp> makeRendererApp(int, char*[]) { return new App; }

int browserMain(int argc, char* argv[]) {
    startProcess(argc, argv);
    CefRefPtr<App> app = new App;
    // Must be set before the browser process runs, since the renderer's launch passes it on.
    // Without an argument, the routing scenario runs.
    g_scenario = argc > 1 ? argv[1] : "routing";
    if (!runBrowserProcess(CefMainArgs(argc, argv), app))
        return 1;
    // Reached only after a successful run, so this line tells a finished run from one that broke
    // off.
    say("end");
    return 0;
}

}  // namespace Vorlyn::TestApp
