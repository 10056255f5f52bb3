// The page's message queue object and its system facts module, bound into a script context of this
// process as the page would reach them.
#include <gtest/gtest.h>


#include <memory>
#include <string>
#include <thread>

#include "Util/TempHomeAndLogLines.h"
#include "Util/src/SystemInfo.h"
#include "app/DragHandler.h"
#include "support/FakeBrowser.h"
#include "app/QtLoopManager.h"
#include "ipc/ProcessMessageRouter.h"
#include "app/RenderProcess.h"
#include "bridge/FsApiObject.h"
#include "bridge/MessageProxy.h"
#include "support/PageScriptFixture.h"
#include "bridge/SystemLib.h"
#include "support/ToolkitModuleProbes.h"
#include "platform/cef/testing/cef_test_hooks.h"
#include "platform/win32/Windows.h"

using namespace Vorlyn;

namespace {

using PageObject = Fixture::PageScriptTest;

// Queues two texts before the page object exists, so the page's first drain shows that texts
// queued earlier are kept. The second half connects a handler and queues three more, then turns
// the event loop by hand to see when and how often the handler runs.
TEST_F(PageObject, MessageQueueGivesQueuedTextsInOrderAndSignalsEachLater) {
    RenderProcess renderer;
    NativeMessageQueue& queue = renderer.getNativeMessageQueue();
    queue.addMessage(QStringLiteral("--first"));
    queue.addMessage(QStringLiteral("--second"));
    CefRefPtr<Probe::ProbeModule> core = new Probe::ProbeModule(QStringLiteral("Core"));
    new MessageProxy(core.get());
    bind("Core", core.get());

    Fixture::LineCatcher log;
    EXPECT_EQ(run("var q = Core.MessageQueue, taken = [];"
                  "while (q.messagesAvailable()) taken.push(q.takeMessage());"
                  "taken.push('[' + q.takeMessage() + ']'); taken.join()"),
              "--first,--second,[]");
    // The drain takes two texts and the bracketed call after it takes from an empty queue, which
    // gives an empty string and still logs: three takes. The loop's condition was asked three
    // times as well, answering true, true and false.
    EXPECT_EQ(log.lines.filter(QStringLiteral(" : retrieveNativeMessage : ")).size(), 3);
    EXPECT_EQ(log.lines.filter(QStringLiteral(" : nativeMessagesAvailable : ")).size(), 3);

    // The handler drains the whole queue on each signal and records what it got, so the number of
    // entries in heard is the number of signals delivered.
    run("var heard = []; q.signalMessageInQueue.connect(function () {"
        "  var t = []; while (q.messagesAvailable()) t.push(q.takeMessage()); heard.push(t.join('+')); });");
    queue.addMessage(QStringLiteral("a"));
    queue.addMessage(QStringLiteral("b"));
    queue.addMessage(QStringLiteral("c"));
    EXPECT_EQ(run("heard.join()"), "") << "never inside the queue's own call";
    // The three signals wait until this task is executed. The first handler call takes a, b and c
    // together; the other two find the queue empty and push empty strings, hence the two trailing
    // commas in "a+b+c,,".
    CefRefPtr<QtLoopTask> pump = new QtLoopTask(TID_RENDERER);
    pump->Execute();
    EXPECT_EQ(run("heard.join()"), "a+b+c,,");
}

TEST_F(PageObject, MessageQueueWithoutRendererLogsEachCallAndAnswersEmpty) {
    // Starts before the proxy is built, so lines logged during the setup are counted along with
    // those of the page's two calls.
    Fixture::LineCatcher log;
    CefRefPtr<Probe::ProbeModule> core = new Probe::ProbeModule(QStringLiteral("Core"));
    new MessageProxy(core.get());
    bind("Core", core.get());
    EXPECT_EQ(run("[Core.MessageQueue.messagesAvailable(), '[' + Core.MessageQueue.takeMessage() + ']'].join()"),
              "false,[]");
    EXPECT_EQ(log.lines.filter(QStringLiteral(" E ")).size(), 3) << log.lines.join("\n").toStdString();
    EXPECT_EQ(log.lines.filter(QStringLiteral(" : renderProcessNotInstantiated : ")).size(), 3);
}

TEST_F(PageObject, SystemLibTellsTheMachinesFactsAndCopiesToTheClipboard) {
    Win32::ScopedClipboardRecorder clipboard;
    CefRefPtr<Api::SystemLib> system = Api::SystemLib::create();
    bind("SystemLib", system.get());

    // The keys are sorted so that the expected text doesn't depend on the order in which the
    // properties were set.
    EXPECT_EQ(run("var info = SystemLib.systemInfo();"
                  "Object.keys(info).sort().map(function (k) { return k + ':' + typeof info[k]; }).join()"),
              "cpuCores:number,cpuSpeed:number,cpuType:string,diskSizeMB:number,osType:string,osVersion:string,"
              "systemRamMB:number");
    // Reads the global info left by the previous run, so both scripts must share one context. A
    // second call has to give the same facts.
    EXPECT_EQ(run("[JSON.stringify(SystemLib.systemInfo()) === JSON.stringify(info), info.diskSizeMB, info.osType,"
                  " info.cpuCores].join()"),
              "true,-1,win," + std::to_string(std::thread::hardware_concurrency()));
    EXPECT_EQ(run("SystemLib.deviceId()"), Tarsek::SystemInfo::generateDeviceId());
    EXPECT_EQ(run("SystemLib.vorlynVersion() + ' ' + SystemLib.vorlynShortVersion()"),
              std::string(TARSEK_VERSION) + " " + TARSEK_VERSION);
    EXPECT_EQ(run("JSON.stringify(SystemLib.appFeatureOverrides())"), "{}");

    // The call returns the text it was given, and the brackets make the empty one visible. The
    // doubled backslash leaves the escape for the script engine to decode.
    EXPECT_EQ(run("'[' + SystemLib.copyToClipboard('') + '] [' + SystemLib.copyToClipboard('tune \\u266a') + ']'"),
              "[] [tune \xE2\x99\xAA]");
    // The empty text is recorded too, as an entry of its own. The note is one wide character here
    // and three UTF-8 bytes in the result above.
    EXPECT_EQ(clipboard.texts(), (std::vector<std::wstring>{L"", L"tune \u266a"}));
}

// The renderer's own dragged-files object and a browser-side one of this process, mirrored
// through a fake browser as the two processes mirror theirs.
TEST_F(PageObject, FileSystemGivesADropOnceAndEmptiesTheBrowsersCopy) {
    CefRefPtr<Fixture::FakeBrowser> browser = new Fixture::FakeBrowser(7);
    ProcessMessageRouter::instance().setBrowser(browser);
    DragHandler browserSide;
    DragHandler& rendererSide = DragHandler::instance();
    // Plays the transport between the processes by handing over the newest sent message. The
    // ASSERT macros need a function returning void, and a failure leaves only this lambda, not the
    // test.
    auto deliverLastTo = [&](DragHandler& receiver) {
        ASSERT_FALSE(browser->sent.empty());
        ASSERT_TRUE(receiver.handleCrossProcessMsg(browser, PID_BROWSER, browser->sent.back().second));
    };
    CefRefPtr<Fs::ApiObject> fileSystem = Fs::ApiObject::create();
    bind("FileSystem", fileSystem.get());

    browserSide.setFilesDraggedToBrowser({CefString(u"/music/\u6771\u4EAC.mp3"), CefString("/music/b.flac")});
    deliverLastTo(rendererSide);
    Fixture::LineCatcher log;
    EXPECT_EQ(run("JSON.stringify(FileSystem.getFilesDraggedToBrowser())"),
              "[\"/music/\xE6\x9D\xB1\xE4\xBA\xAC.mp3\",\"/music/b.flac\"]");
    EXPECT_TRUE(log.any(" : pathsDraggedToBrowser : ") && log.any("numPaths = 2")) << log.lines.join("\n").toStdString();
    // Reading the files made the renderer's side send its emptied list. Without that message the
    // newest one would still be the drop itself, and the browser's side would keep its two paths.
    deliverLastTo(browserSide);
    EXPECT_TRUE(browserSide.getFilesDraggedToBrowser().empty());
    EXPECT_EQ(run("JSON.stringify(FileSystem.getFilesDraggedToBrowser(1, 'ignored'))"), "[]");

    browserSide.setFilesDraggedToBrowser({CefString("/music/later.mp3")});
    deliverLastTo(rendererSide);
    EXPECT_EQ(run("JSON.stringify(FileSystem.getFilesDraggedToBrowser())"), "[\"/music/later.mp3\"]");
    // The router is shared by the whole process, so the fake browser is taken out before the test
    // ends.
    ProcessMessageRouter::instance().clearBrowser(browser);
}

}  // namespace
