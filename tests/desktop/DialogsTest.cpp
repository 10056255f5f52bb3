// The page's dialogs from its calls to the answers it hears, through the messages the two
// processes exchange: the folder browser with and without the new-folder button, a choice and a
// cancel, two requests answered once each from their pool threads, and the file dialog's filters,
// a single choice as a list and a cancel.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QSet>
#include <QTemporaryDir>

#include <functional>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Util/ProcessSupport.h"
#include "Util/TempHomeAndLogLines.h"
#include "support/FakeBrowser.h"
#include "ipc/ProcessMessageRouter.h"
#include "desktop/DialogManagerWin.h"
#include "desktop/DialogProxy.h"
#include "platform/win32/windows/FolderBrowser.h"
#include "platform/win32/testing/ScriptedUser.h"

using namespace Vorlyn;

namespace {

// Answers come from pool threads: the browser records under a lock.
class LockedBrowser : public Fixture::FakeBrowser {
public:
    LockedBrowser() : FakeBrowser(8) {}
    bool SendProcessMessage(CefProcessId target, CefRefPtr<CefProcessMessage> message) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return FakeBrowser::SendProcessMessage(target, message);
    }
    // The messages sent since the last call.
    std::vector<std::pair<CefProcessId, CefRefPtr<CefProcessMessage>>> take() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(sent, {});
    }
    CefRefPtr<Fixture::FakeHost> host = new Fixture::FakeHost;

private:
    std::mutex m_mutex;
};

// The Windows manager over a host of the test's own.
class TestDialogManager : public DialogManagerWin {
public:
    explicit TestDialogManager(CefRefPtr<CefBrowserHost> host) : DialogManagerWin(nullptr), m_host(host) {}

protected:
    CefRefPtr<CefBrowserHost> mainBrowserHost() override { return m_host; }

private:
    CefRefPtr<CefBrowserHost> m_host;
};

class Dialogs : public ::testing::Test {
protected:
    void SetUp() override {
        Fixture::application();
        ProcessMessageRouter::instance().setBrowser(browser);
        QObject::connect(&proxy, &DialogProxy::signalDirectorySelected,
                         [this](const QString& path) { heard << "folder " + path; });
        QObject::connect(&proxy, &DialogProxy::signalDirectorySelectionCancelled,
                         [this] { heard << QStringLiteral("folder cancelled"); });
        QObject::connect(&proxy, &DialogProxy::signalFilesSelected, [this](const QVariantList& paths) {
            QStringList texts;
            for (const QVariant& path : paths)
                texts << path.toString();
            heard << "files " + texts.join(QLatin1Char('|'));
        });
        QObject::connect(&proxy, &DialogProxy::signalFileSelectionCancelled,
                         [this] { heard << QStringLiteral("files cancelled"); });
        Win32::takeShownFolderBrowsers();
    }
    void TearDown() override { ProcessMessageRouter::instance().clearBrowser(browser); }

    // A folder of the temporary folder, made; the folder browser shows only what exists.
    QString folder(const QString& name) {
        const QString path = m_music.filePath(name);
        QDir().mkpath(path);
        return path;
    }

    // Delivers what either side sent until `answers` answers were heard, running the loop that
    // shows the folder browsers meanwhile. Folder answers come from pool threads without waking
    // any event loop, so this polls, within a deadline.
    void deliverUntil(int answers) {
        const QDeadlineTimer deadline(Fixture::kWaitMs);
        for (;;) {
            for (const auto& [target, message] : browser->take())
                ProcessMessageRouter::instance().OnProcessMessageReceived(
                    browser, target == PID_BROWSER ? PID_RENDERER : PID_BROWSER, message);
            if (heard.size() >= answers)
                return;
            if (deadline.hasExpired())
                break;
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "waited for " << answers << " answers, heard " << heard.join(", ").toStdString();
    }

    CefRefPtr<LockedBrowser> browser = new LockedBrowser;
    CefRefPtr<TestDialogManager> manager = new TestDialogManager(browser->host);
    DialogProxy proxy{nullptr};
    QStringList heard;

private:
    QTemporaryDir m_music;
};

TEST_F(Dialogs, TheFolderBrowserShowsTheRightButtonsAndEachRequestIsAnsweredOnce) {
    struct Case {
        std::function<void(DialogProxy&)> call;
        bool choose;
        QString heard;
        const wchar_t* title;
        UINT flags;
    };
    const QString albums = folder("Albums");
    const QString chosen = "folder " + albums;
    const Case cases[] = {
        {[](DialogProxy& d) { d.browseForDirectory(); }, true, chosen, L"", 0x41},
        {[](DialogProxy& d) { d.browseForDirectory("Where is your music?"); }, false, "folder cancelled",
         L"Where is your music?", 0x41},
        {[](DialogProxy& d) { d.browseForDirectory("Pick", false); }, true, chosen, L"Pick", 0x01},
    };
    for (const Case& c : cases) {
        heard.clear();
        if (c.choose)
            Win32::ScriptedUser::chooseFolderInNextBrowser(albums.toStdWString());
        else
            Win32::ScriptedUser::cancelNextFolderBrowser();
        c.call(proxy);
        deliverUntil(1);
        EXPECT_EQ(heard, QStringList{c.heard});
        const std::vector<Win32::ShownFolderBrowser> shown = Win32::takeShownFolderBrowsers();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].title, c.title);
        EXPECT_EQ(shown[0].flags, c.flags);
    }

    heard.clear();
    const QString one = folder("One");
    const QString two = folder("Two");
    Win32::ScriptedUser::chooseFolderInNextBrowser(one.toStdWString());
    Win32::ScriptedUser::chooseFolderInNextBrowser(two.toStdWString());
    proxy.browseForDirectory();
    proxy.browseForDirectory();
    deliverUntil(2);
    EXPECT_EQ(QSet<QString>(heard.begin(), heard.end()), (QSet<QString>{"folder " + one, "folder " + two}));
    EXPECT_EQ(Win32::takeShownFolderBrowsers().size(), 2u);
}

TEST_F(Dialogs, TheFileDialogKeepsDottedFiltersAndAnswersWithAList) {
    Fixture::LineCatcher log;
    proxy.browseForFiles("Add music", {".mp3", "m4a", ".FLAC"}, false);
    proxy.browseForFiles("Add more", {}, true);
    deliverUntil(0);
    const std::vector<Fixture::FakeHost::FileDialog>& dialogs = browser->host->fileDialogs;
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[0].mode, FILE_DIALOG_OPEN);
    EXPECT_EQ(dialogs[0].title, "Add music");
    EXPECT_EQ(dialogs[0].filters, (std::vector<std::string>{".mp3", ".FLAC"}));
    EXPECT_EQ(dialogs[1].mode, FILE_DIALOG_OPEN_MULTIPLE);
    EXPECT_TRUE(dialogs[1].filters.empty());
    EXPECT_EQ(log.lines.filter(" : W DialogManager : badFileExtensionForFileDialog : extension = m4a ").size(), 1)
        << log.lines.join('\n').toStdString();

    dialogs[1].callback->OnFileDialogDismissed(browser->host, {});
    dialogs[0].callback->OnFileDialogDismissed(browser->host, {"/music/song one.mp3"});
    deliverUntil(2);
    EXPECT_EQ(heard, (QStringList{"files cancelled", "files /music/song one.mp3"}));
}

}  // namespace
