// The small handlers of the browser host and the renderer host, called as the engine calls them:
// the page's console, script dialogs, drags, the renderer's uncaught exceptions and navigations,
// and the background helper's stop when the main browser closes.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include <string>
#include <vector>

#include "support/FakeBrowser.h"
#include "support/HostFixture.h"
#include "Util/src/WindowsRegistry.h"
#include "app/BrowserProcess.h"
#include "app/DisplayHandler.h"
#include "app/DragHandler.h"
#include "app/JSDialogHandler.h"
#include "ipc/ProcessMessageRouter.h"
#include "app/RenderProcess.h"
#include "platform/win32/shell/Shell.h"

using namespace Vorlyn;
using Fixture::HostedBrowser;

namespace {

// Calls the browser-side and renderer-side handlers directly, mostly with null browsers and
// frames, and judges them by their return values, the answers a fake callback recorded, the
// messages a fake browser was sent and the records left in the fixture's `log`. The looping tests
// that read this log empty it before each call, so a record can only come from the case at hand.
// The fakes return fixed values, and the expected log text is spelled out from those same values,
// so both have to change together. The drag and registry tests also work on state that outlives a
// single handler, which makes their set-up order matter.
const char kScript[] = "https://www.tarsek.com/gp/tonvik/cloud/mp3/demo.js";

using BrowserHostTest = Fixture::HostTest;

TEST_F(BrowserHostTest, ConsoleLinesBecomeRecordsOfTheirScript) {
    const struct {
        const char* message;
        const char* source;
        int line;
        // Fragments that must all occur in the one record; the rest of the record, such as its
        // time, is left open.
        std::vector<QString> parts;
    } cases[] = {
        {"demo: log line", kScript, 12, {" : I demo : JsConsole : ", "line = 12", "Comment In Log:     demo: log line"}},
        {"TypeError: x is not a function", kScript, 40,
         {" : E demo : JsError : ", "line = 40", "Comment In Log:     TypeError: x is not a function"}},
        {"an error in lower case", kScript, 3, {" : I demo : JsConsole : "}},
        {"Error without a source", "", 7, {" : I JSUnknown : JSMessage : ", " : line 7, Comment In Log:     Error without"}},
        {"plain text", "", 0, {" : I JSUnknown : JSMessage : ", "Comment In Log:     plain text"}},
    };
    CefRefPtr<DisplayHandler> handler = new DisplayHandler;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        log.lines.clear();
        // True tells the engine that the message is dealt with, so it isn't printed to the console
        // as well.
        EXPECT_TRUE(handler->OnConsoleMessage(nullptr, c.message, c.source, c.line));
        // An ASSERT, because `lines[0]` is read next and an empty list has no such element.
        ASSERT_EQ(log.lines.size(), 1) << logText();
        for (const QString& part : c.parts)
            EXPECT_TRUE(log.lines[0].contains(part)) << part.toStdString() << "\n" << logText();
    }
}

// Keeps each answer as text: `Continue(true, "")` becomes "ok ''". One comparison of the vector
// then checks the acceptance, the input and the number of answers together.
class RecordingDialogCallback : public CefJSDialogCallback {
public:
    void Continue(bool success, const CefString& userInput) override {
        answers.push_back(std::string(success ? "ok" : "cancel") + " '" + userInput.ToString() + "'");
    }
    std::vector<std::string> answers;

private:
    IMPLEMENT_REFCOUNTING(RecordingDialogCallback);
};

// The handlers must answer inside the call itself, since the callback is examined as soon as they
// return. Returning true tells the engine not to show its own dialog; the script stays blocked
// until the callback is answered, so a true without an answer would hang the page.
TEST_F(BrowserHostTest, ScriptDialogsAreAnsweredAtOnceAsAccepted) {
    CefRefPtr<JSDialogHandler> handler = new JSDialogHandler;
    for (const JSDialogType type : {JSDIALOGTYPE_ALERT, JSDIALOGTYPE_CONFIRM, JSDIALOGTYPE_PROMPT}) {
        SCOPED_TRACE(int(type));
        // A new callback for each type, so that exactly one answer is expected every time.
        CefRefPtr<RecordingDialogCallback> callback = new RecordingDialogCallback;
        bool suppress = false;
        EXPECT_TRUE(handler->OnJSDialog(nullptr, kScript, "en_US", type, "Keep going?", "a default", callback, suppress));
        EXPECT_FALSE(suppress);
        // The prompt's "a default" must not come back: the input is empty for all three types.
        EXPECT_EQ(callback->answers, std::vector<std::string>{"ok ''"}) << "accepted, a prompt with an empty answer";
    }
    for (const bool reload : {false, true}) {
        CefRefPtr<RecordingDialogCallback> callback = new RecordingDialogCallback;
        EXPECT_TRUE(handler->OnBeforeUnloadDialog(nullptr, "Leave the page?", reload, callback));
        EXPECT_EQ(callback->answers, std::vector<std::string>{"ok ''"});
    }
}

// Describes a drag by its file names alone; with an empty list it reports itself as no file drag.
class FakeDragData : public CefDragData {
public:
    explicit FakeDragData(std::vector<CefString> names) : m_names(std::move(names)) {}
    bool IsLink() override { return false; }
    bool IsFragment() override { return false; }
    bool IsFile() override { return !m_names.empty(); }
    CefString GetLinkURL() override { return CefString(); }
    CefString GetFileName() override { return m_names.empty() ? CefString() : m_names.front(); }
    // Overwrites `names` even when it returns false, so the caller is left with an empty list and
    // not with its earlier contents.
    bool GetFileNames(std::vector<CefString>& names) override {
        names = m_names;
        return !m_names.empty();
    }

private:
    std::vector<CefString> m_names;
    IMPLEMENT_REFCOUNTING(FakeDragData);
};

// The rows depend on their order, because the drag handler is one shared object that remembers the
// last list. Two files are published, the first empty drag replaces them and is published too, the
// second empty drag changes nothing and is only logged as failed, and the last row publishes
// again.
TEST_F(BrowserHostTest, DragsPublishTheirFilesToTheRendererAndProceed) {
    CefRefPtr<BrowserProcess> handler = new BrowserProcess;
    CefRefPtr<HostedBrowser> browser = new HostedBrowser(5);
    // Done before the first drag, because the published list is looked for among the messages sent
    // to this browser.
    ProcessMessageRouter::instance().setBrowser(browser);
    const struct {
        std::vector<CefString> files;
        bool published;  // the renderer is sent the new list
        const char* record;
    } cases[] = {
        {{"/home/listener/Music/Tide Song.mp3", "/home/listener/Music/b.flac"}, true, "numFiles = 2 "},
        {{}, true, "numFiles = 0 "},   // the stored list is emptied
        {{}, false, "numFiles = 0 "},  // nothing stored, nothing to publish ("dragFailed")
        {{"/media/cd/track 1.m4a"}, true, "numFiles = 1 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        log.lines.clear();
        browser->sent.clear();
        // False lets the engine carry on with its normal handling of the drag, whether or not a
        // list was published.
        EXPECT_FALSE(handler->OnDragEnter(browser, new FakeDragData(c.files), DRAG_OPERATION_EVERY));
        EXPECT_TRUE(log.any(QStringLiteral(" : I BrowserProcess : filesDraggedToApp : ") +
                            "function = Vorlyn>BrowserProcess>OnDragEnter , " + c.record))
            << logText();
        EXPECT_EQ(DragHandler::instance().getFilesDraggedToBrowser(), c.files);
        // Guards the reads of `sent[0]` below and also proves that a drag sends no more than one
        // message.
        ASSERT_EQ(browser->sent.size(), c.published ? 1u : 0u);
        if (c.published) {
            EXPECT_EQ(browser->sent[0].first, PID_RENDERER);
            EXPECT_EQ(browser->sent[0].second->GetName().ToString(), "CrossProcessObject_DragHandler");
            // The list travels as text in the first argument. Only the presence of each path is
            // checked, not the format around it, but a path has to appear verbatim: slashes
            // written as escapes would fail the search.
            const std::string state = browser->sent[0].second->GetArgumentList()->GetString(0).ToString();
            for (const CefString& file : c.files)
                EXPECT_NE(state.find(file.ToString()), std::string::npos) << state;
        }
        EXPECT_EQ(log.any(" : dragFailed : "), !c.published);
    }
    // The router outlives this test, so it must not be left holding the fake browser.
    ProcessMessageRouter::instance().clearBrowser(browser);
}

// The start column 4 is the one expected after "At Column"; the end column is 5, so mixing up the
// two would show.
class FakeException : public CefV8Exception {
public:
    CefString GetMessage() override { return "Uncaught Error: the demo throws"; }
    CefString GetSourceLine() override { return "    throw new Error('the demo throws');"; }
    CefString GetScriptResourceName() override { return kScript; }
    int GetLineNumber() override { return 31; }
    int GetStartPosition() override { return 0; }
    int GetEndPosition() override { return 0; }
    int GetStartColumn() override { return 4; }
    int GetEndColumn() override { return 5; }

private:
    IMPLEMENT_REFCOUNTING(FakeException);
};

class FakeStackFrame : public CefV8StackFrame {
public:
    FakeStackFrame(const char* function, int line) : m_function(function), m_line(line) {}
    bool IsValid() override { return true; }
    CefString GetScriptName() override { return kScript; }
    CefString GetScriptNameOrSourceURL() override { return kScript; }
    CefString GetFunctionName() override { return m_function; }
    int GetLineNumber() override { return m_line; }
    int GetColumn() override { return 0; }
    bool IsEval() override { return false; }
    bool IsConstructor() override { return false; }

private:
    // The pointer is kept without a copy, so the text must outlive the frame; string literals do.
    const char* m_function;
    int m_line;
    IMPLEMENT_REFCOUNTING(FakeStackFrame);
};

// Frames are made on request and not stored. The count limits only a caller that asks for it, as
// `GetFrame` does not check its index.
class FakeStackTrace : public CefV8StackTrace {
public:
    explicit FakeStackTrace(int frames) : m_frames(frames) {}
    bool IsValid() override { return true; }
    int GetFrameCount() override { return m_frames; }
    CefRefPtr<CefV8StackFrame> GetFrame(int index) override {
        return new FakeStackFrame(index == 0 ? "throwIt" : "runDemo", 31 + 10 * index);
    }

private:
    int m_frames;
    IMPLEMENT_REFCOUNTING(FakeStackTrace);
};

// Compares the whole text of the record, once with two frames and once with none, where the text
// ends after the "Stack Trace:" heading.
TEST_F(BrowserHostTest, UncaughtExceptionsAreLoggedWithTheirStack) {
    const std::string head =
        "Stack trace in logs:\nMessage:\t Uncaught Error: the demo throws\nFor Line:\t    throw new Error('the demo "
        "throws');\nIn File:\t https://www.tarsek.com/gp/tonvik/cloud/mp3/demo.js\nLine Number: \t31\nAt Column: "
        "\t4\nStack Trace: \n";
    const struct {
        int frames;
        std::string stack;
    } cases[] = {
        {2, "throwIt at line: 31 in file: https://www.tarsek.com/gp/tonvik/cloud/mp3/demo.js\nrunDemo at line: 41 in "
            "file: https://www.tarsek.com/gp/tonvik/cloud/mp3/demo.js\n"},
        {0, ""},
    };
    CefRefPtr<RenderProcess> handler = new RenderProcess;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames);
        log.lines.clear();
        handler->OnUncaughtException(nullptr, nullptr, nullptr, new FakeException, new FakeStackTrace(c.frames));
        ASSERT_EQ(log.lines.size(), 1) << logText();
        const QString line = log.lines[0];
        EXPECT_TRUE(line.contains(" : E demo : JSException : ")) << line.toStdString();
        // The cut below relies on this marker, whose "Comment In Log:" and five spaces make up the
        // 20 characters skipped there.
        EXPECT_TRUE(line.contains(" : line 31, Comment In Log:     ")) << line.toStdString();
        // The record's text, its continuation lines indented as every record's are.
        QString text = line.mid(line.indexOf("Comment In Log:     ") + 20);
        // Drops the indentation after each line break, so its depth is not part of the check.
        text.replace(QRegularExpression("\n\\s+"), "\n");
        // Trimming removes the line break after the last frame or, without frames, the blank and
        // the break after "Stack Trace:". The logged text is not trimmed here, so the record
        // itself must end that way.
        QString expected = QString::fromStdString(head + c.stack).trimmed();
        expected.replace(QRegularExpression("\n\\s+"), "\n");
        EXPECT_EQ(text.toStdString(), expected.toStdString());
    }
}

// False lets the navigation continue. The type is logged as its number, not as a name.
TEST_F(BrowserHostTest, NavigationsAreLoggedWithTheirTypeAndProceed) {
    CefRefPtr<RenderProcess> handler = new RenderProcess;
    for (const NavigationType type : {NAVIGATION_LINK_CLICKED, NAVIGATION_RELOAD, NAVIGATION_OTHER}) {
        log.lines.clear();
        EXPECT_FALSE(handler->OnBeforeNavigation(nullptr, nullptr, nullptr, type, false));
        EXPECT_TRUE(log.any(QStringLiteral(" : I RenderProcess : navigate : function = "
                                           "Vorlyn>RenderProcess>OnBeforeNavigation , type = %1")
                                .arg(int(type))))
            << logText();
    }
    log.lines.clear();
    handler->OnFocusedNodeChanged(nullptr, nullptr, nullptr);
    ASSERT_EQ(log.lines.size(), 1);
    // `\d+` keeps the test independent of where the function stands in its source, and `$` demands
    // that nothing follows the colon.
    EXPECT_TRUE(log.lines[0].contains(
        QRegularExpression(" INFO in RenderProcess line \\d+, function Vorlyn::RenderProcess::OnFocusedNodeChanged :$")))
        << logText();
}

// The newest handler takes over as the current one. Once it is released the current one is null,
// although `first` is still alive: the earlier handler is not reinstated.
TEST_F(BrowserHostTest, ASecondRendererHandlerIsAnErrorAndBecomesTheCurrentOne) {
    CefRefPtr<RenderProcess> first = new RenderProcess;
    EXPECT_EQ(RenderProcess::instance(), first.get());
    EXPECT_FALSE(log.any("singletonNotUnique")) << logText();
    {
        // The inner scope holds the reference to `second`, so its end releases the handler before
        // the last check.
        CefRefPtr<RenderProcess> second = new RenderProcess;
        EXPECT_TRUE(log.any(" : E RenderProcess : singletonNotUnique : ")) << logText();
        EXPECT_EQ(RenderProcess::instance(), second.get());
    }
    EXPECT_EQ(RenderProcess::instance(), nullptr) << "the released handler leaves no dangling current one";
}

// A missing value counts as on, as do "1" and "2". Only "0" and text that is no number, such as
// "x", lead to a stop.
TEST_F(BrowserHostTest, ClosingStopsTheBackgroundHelperOnlyWhenItsSettingIsOff) {
    const struct {
        const char* value;  // null: no value
        bool stopped;
    } cases[] = {{nullptr, false}, {"1", false}, {"0", true}, {"2", false}, {"x", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(missing)");
        if (c.value)
            WindowsRegistry::writeRegistryValue(kRegistryRoot, "BackgroundHelperEnabled", c.value);
        else
            WindowsRegistry::deleteRegistryValue(kRegistryRoot, "BackgroundHelperEnabled");
        CefRefPtr<BrowserProcess> handler = new BrowserProcess;
        // Must exist before the close, so that the launch is recorded in `actions()`.
        Win32::ScopedShellRecorder shell;
        handler->OnBeforeClose(new HostedBrowser(1));
        const std::vector<Win32::ShellAction> actions = shell.actions();
        ASSERT_EQ(actions.size(), c.stopped ? 1u : 0u);
        if (c.stopped) {
            EXPECT_EQ(actions[0].operation, L"start");
            // Takes the part after the last slash, so the folder of the helper doesn't matter.
            EXPECT_EQ(QString::fromStdWString(actions[0].file).section('/', -1), "Tarsek Music Helper");
            // The helper is stopped by starting its program once more with this argument.
            EXPECT_EQ(actions[0].arguments, std::vector<std::wstring>{L"--kill"});
        }
    }
}

}  // namespace
