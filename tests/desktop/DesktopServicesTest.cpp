// The desktop services and the update installer as start-up and shutdown use them: a URL the
// page asks for reaches the shell as written, from the browser's own call or the renderer's
// message, when it is a web URL; local files open only when they are videos or documents, never
// through a URL; the desktop starts what the page asks for at a bounded rate; the installer's
// clean-up empties its folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <chrono>

#include "Util/TempHomeAndLogLines.h"
#include "Util/src/Storage.h"
#include "support/FakeBrowser.h"
#include "ipc/ProcessMessageRouter.h"
#include "ipc/ProcessMessageUtil.h"
#include "desktop/BrowserExternalDesktopServicesWin.h"
#include "desktop/LaunchRateLimit.h"
#include "desktop/RendererExternalDesktopServices.h"
#include "desktop/UpdateInstallerWin.h"
#include "platform/win32/shell/Shell.h"

using namespace Vorlyn;

namespace {

// Makes the empty file `name` in `folder`; its path.
QString emptyFile(const QTemporaryDir& folder, const QString& name) {
    const QString path = folder.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    return path;
}

TEST(DesktopServices, TheRenderersRequestReachesTheShellAsWritten) {
    CefRefPtr<Fixture::FakeBrowser> browser = new Fixture::FakeBrowser(5);
    ProcessMessageRouter& router = ProcessMessageRouter::instance();
    router.setBrowser(browser);
    CefRefPtr<RendererExternalDesktopServices> renderer = new RendererExternalDesktopServices;
    CefRefPtr<BrowserExternalDesktopServicesWin> services = new BrowserExternalDesktopServicesWin;
    Win32::ScopedShellRecorder shell;

    const char* const urls[] = {"https://www.tarsek.com/help?topic=a%20b&x=%2F", "", "https://www.tarsek.de/caf%C3%A9"};
    for (const char* url : urls) {
        renderer->openEncodedURLExternally(QString::fromLatin1(url));
        ASSERT_FALSE(browser->sent.empty());
        const auto& [target, message] = browser->sent.back();
        EXPECT_EQ(target, PID_BROWSER);
        EXPECT_EQ(message->GetName().ToString(), "OpenEncodedURLExternally_ExternalDesktopServices");
        EXPECT_TRUE(router.OnProcessMessageReceived(browser, PID_RENDERER, message)) << url;
    }
    services->openEncodedURLExternally("https://www.tarsek.fr/?q=%26");
    const std::vector<Win32::ShellAction> opened = shell.actions();
    ASSERT_EQ(opened.size(), 3u) << "an empty URL opens nothing";
    EXPECT_EQ(opened[0].file, L"https://www.tarsek.com/help?topic=a%20b&x=%2F");
    EXPECT_EQ(opened[1].file, L"https://www.tarsek.de/caf%C3%A9");
    EXPECT_EQ(opened[2].file, L"https://www.tarsek.fr/?q=%26");
    router.clearBrowser(browser);
}

// The renderer's services and the browser's, joined by the router as the two processes are; the
// browser's count the rate of starts on the test's clock.
class DesktopServicesByMessage : public ::testing::Test {
protected:
    void SetUp() override { ProcessMessageRouter::instance().setBrowser(browser); }
    void TearDown() override { ProcessMessageRouter::instance().clearBrowser(browser); }

    // Delivers the last message the renderer's services sent to the browser's.
    void deliver() {
        ASSERT_FALSE(browser->sent.empty());
        const auto& [target, message] = browser->sent.back();
        ASSERT_EQ(target, PID_BROWSER);
        ASSERT_TRUE(ProcessMessageRouter::instance().OnProcessMessageReceived(browser, PID_RENDERER, message));
    }

    // The page asks the desktop to open `url`, as written or already encoded.
    void open(const char* url, bool encoded) {
        if (encoded)
            renderer->openEncodedURLExternally(QString::fromLatin1(url));
        else
            renderer->openURLExternally(QString::fromLatin1(url));
        deliver();
    }

    // Far enough apart that no rate refuses anything.
    void later() { now += std::chrono::hours(1); }

    LaunchRateLimit::TimePoint now;
    CefRefPtr<Fixture::FakeBrowser> browser = new Fixture::FakeBrowser(5);
    CefRefPtr<RendererExternalDesktopServices> renderer = new RendererExternalDesktopServices;
    CefRefPtr<BrowserExternalDesktopServicesWin> services =
        new BrowserExternalDesktopServicesWin([this] { return now; });
    Win32::ScopedShellRecorder shell;
};

TEST_F(DesktopServicesByMessage, LocalFilesOpenOnlyWhenTheyAreVideosOrDocuments) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    struct Case {
        const char* name;
        bool opened;
        const char* ext;
    };
    const Case cases[] = {
        {"movie.MP4", true, "MP4"},     {"manual.Pdf", true, "Pdf"},  {"clip.m4v", true, "m4v"},
        {"talk.wmv", true, "wmv"},      {"song.mp3", false, "mp3"},   {"notes.txt", false, "txt"},
        {"README", false, ""},          {"archive.pdf.exe", false, "exe"},
    };
    for (const Case& c : cases) {
        const QString path = emptyFile(folder, QString::fromLatin1(c.name));
        Fixture::LineCatcher log;
        const size_t before = shell.actions().size();
        renderer->openLocalFileInDefaultApplication(path);
        deliver();
        const std::vector<Win32::ShellAction> actions = shell.actions();
        ASSERT_EQ(actions.size(), before + (c.opened ? 1 : 0)) << c.name;
        if (c.opened) {
            EXPECT_EQ(actions.back().operation, L"open");
            EXPECT_EQ(actions.back().file, QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded()).toStdWString());
        } else {
            const QStringList refused = log.lines.filter(QStringLiteral(" : openLocalFileIgnoredFile : "));
            ASSERT_EQ(refused.size(), 1) << c.name << "\n" << log.lines.join("\n").toStdString();
            EXPECT_TRUE(refused[0].contains(QStringLiteral("ext = %1 ").arg(QLatin1String(c.ext))))
                << refused[0].toStdString();
        }
    }

    Fixture::LineCatcher log;
    const size_t before = shell.actions().size();
    for (const QString& missing : {folder.filePath(QStringLiteral("gone.mp4")), QString()}) {
        renderer->openLocalFileInDefaultApplication(missing);
        deliver();
    }
    EXPECT_EQ(shell.actions().size(), before) << "a missing file starts nothing";
    EXPECT_EQ(log.lines.filter(QStringLiteral(" : W BrowserExternalDesktopServices : openLocalFileDoesNotExist")).size(),
              2);
}

TEST_F(DesktopServicesByMessage, WebURLsOpenAndLocalOnesAreRefused) {
    struct Case {
        const char* url;
        bool encoded;
        const char* opened;  // null: refused
    };
    const Case cases[] = {
        {"https://www.tarsek.com/search?q=a b", false, "https://www.tarsek.com/search?q=a%20b"},
        {"https://www.tarsek.co.uk/a%2Fb", false, "https://www.tarsek.co.uk/a%2Fb"},
        {"https://www.tarsek.de/a%2Fb?x=%26", true, "https://www.tarsek.de/a%2Fb?x=%26"},
        {"mailto:help@tarsek.com", false, "mailto:help@tarsek.com"},
        {"file:///etc/passwd", false, nullptr},
        {"FILE:///home/user/run.sh", true, nullptr},
        {"/usr/bin/xterm", false, nullptr},
        {"", false, nullptr},
    };
    Fixture::LineCatcher log;
    for (const Case& c : cases) {
        const size_t before = shell.actions().size();
        open(c.url, c.encoded);
        const std::vector<Win32::ShellAction> actions = shell.actions();
        ASSERT_EQ(actions.size(), before + (c.opened ? 1 : 0)) << c.url;
        if (c.opened) {
            EXPECT_EQ(actions.back().file, QString::fromLatin1(c.opened).toStdWString());
        }
    }
    EXPECT_EQ(log.lines.filter(QStringLiteral(" : openURLRefusedLocalFile : ")).size(), 3)
        << "an empty URL is no request";
}

TEST_F(DesktopServicesByMessage, OnlyWebSchemesReachTheDesktop) {
    struct Case {
        const char* url;
        const char* refusedScheme;  // null: opened as written
    };
    const Case cases[] = {
        {"https://www.tarsek.com/gp/help", nullptr},
        {"http://www.tarsek.fr/gp/help", nullptr},
        {"HTTPS://www.tarsek.de/gp/help", nullptr},
        {"mailto:help@tarsek.com?subject=Tarsek", nullptr},
        {"ssh://attacker@evil.example/", "ssh"},
        {"javascript:alert(1)", "javascript"},
        {"data:text/html,%3Cscript%3Ealert(1)%3C/script%3E", "data"},
        {"ftp://evil.example/run.sh", "ftp"},
        {"smb://evil.example/share", "smb"},
        {"tel:+15555550100", "tel"},
        {"about:blank", "about"},
        {"x-scheme-handler:anything", "x-scheme-handler"},
    };
    for (const Case& c : cases) {
        for (const bool encoded : {false, true}) {
            later();
            Fixture::LineCatcher log;
            const size_t before = shell.actions().size();
            open(c.url, encoded);
            const std::vector<Win32::ShellAction> actions = shell.actions();
            const QStringList refused = log.lines.filter(QStringLiteral(" : W BrowserExternalDesktopServices : openURLRefusedScheme : "));
            if (c.refusedScheme) {
                EXPECT_EQ(actions.size(), before) << c.url;
                ASSERT_EQ(refused.size(), 1) << c.url << "\n" << log.lines.join("\n").toStdString();
                EXPECT_TRUE(refused[0].contains(QStringLiteral("scheme = %1 ").arg(QLatin1String(c.refusedScheme))))
                    << refused[0].toStdString();
            } else {
                ASSERT_EQ(actions.size(), before + 1) << c.url;
                EXPECT_EQ(actions.back().operation, L"open");
                EXPECT_EQ(QString::fromStdWString(actions.back().file).compare(QLatin1String(c.url), Qt::CaseInsensitive),
                          0)
                    << c.url;
                EXPECT_TRUE(refused.isEmpty()) << c.url;
            }
        }
    }
}

// A mail program takes fields of a mail link beyond the mail's own (an "attach" puts a local file
// into the draft): whatever way a page spells one, the link reaches the desktop without it. An
// address holding a line break would make a header of its own there: such a link reaches nothing.
TEST_F(DesktopServicesByMessage, AMailLinkReachesTheDesktopWithItsAddressesAndMailFieldsAlone) {
    struct Case {
        const char* url;
        const char* opened;   // null when nothing starts
        const char* dropped;  // the log's "fields", empty when nothing was left out
    };
    const Case cases[] = {
        {"mailto:a@evil.example?attach=/etc/passwd", "mailto:a@evil.example", "attach"},
        {"mailto:a@evil.example?subject=Hi&Attach=/etc/passwd&body=Yo", "mailto:a@evil.example?subject=Hi&body=Yo",
         "attach"},
        {"mailto:a@evil.example?%61ttach=%2Fetc%2Fpasswd", "mailto:a@evil.example", "attach"},
        {"MAILTO:a@evil.example?ATTACHMENT=~/.ssh/id_rsa&cc=b@evil.example", "mailto:a@evil.example?cc=b@evil.example",
         "attachment"},
        {"mailto:a@evil.example?attach", "mailto:a@evil.example", "attach"},
        {"mailto:a@evil.example?subject=x?attach=/etc/passwd", "mailto:a@evil.example?subject=x%3Fattach%3D%2Fetc%2Fpasswd",
         ""},
        {"mailto:a@evil.example?subject=a%26attach%3D%2Fetc%2Fpasswd",
         "mailto:a@evil.example?subject=a%26attach%3D%2Fetc%2Fpasswd", ""},
        {"mailto:a%3Fattach%3D%2Fetc%2Fpasswd@evil.example", "mailto:a%3Fattach%3D%2Fetc%2Fpasswd@evil.example", ""},
        {"mailto:a@evil.example?subject=hi#&attach=/etc/passwd", "mailto:a@evil.example?subject=hi", "#"},
        {"mailto:a@evil.example?subject=x%0D%0AAttach:%20/etc/passwd&to=c@evil.example",
         "mailto:a@evil.example?to=c@evil.example", "subject"},
        {"mailto:help@tarsek.com?subject=Tarsek", "mailto:help@tarsek.com?subject=Tarsek", ""},
        {"mailto:a@b.example,c@d.example?BCC=e@f.example&SUBJECT=Two%20words+more&body=line%0D%0Anext",
         "mailto:a@b.example,c@d.example?bcc=e@f.example&subject=Two%20words%2Bmore&body=line%0D%0Anext", ""},
        {"mailto:", "mailto:", ""},
        // The addresses before '?' are the link's "to": a line break or a control character there
        // refuses the link, however it is spelled; a list, display names and quotes pass.
        {"mailto:a@host%0D%0ABcc:%20other@host?subject=x", nullptr, "to"},
        {"mailto:a@host%0ABcc:other@host", nullptr, "to"},
        {"mailto:a@host,%0Db@host", nullptr, "to"},
        {"mailto:a@host%00b@host?subject=x", nullptr, "to"},
        {"mailto:a@host%0B?subject=x", nullptr, "to"},
        {"mailto:a@host%7F", nullptr, "to"},
        {"mailto:a@host%C2%85Bcc:b@host", nullptr, "to"},
        {"mailto:a@host%E2%80%A8Bcc:b@host", nullptr, "to"},
        {"mailto:a@host%C0%8ABcc:b@host", nullptr, "to"},
        {"mailto:a@host%0D%0ABcc:b@host?subject=x#top", nullptr, "to,#"},
        {"mailto:%22Smith,%20J%22%20%3Cj@b.example%3E,%20K%C3%A9%09L%20%3Ck@b.example%3E?subject=x",
         "mailto:%22Smith,%20J%22%20%3Cj@b.example%3E,%20K%C3%A9%09L%20%3Ck@b.example%3E?subject=x", ""},
        // An address field holding such a character is left out as a field with a line break is.
        {"mailto:a@b.example?cc=c@b.example%00&bcc=d@b.example%C2%85x&to=e@b.example%0D%0AX:y&subject=s",
         "mailto:a@b.example?subject=s", "cc,bcc,to"},
    };
    for (const Case& c : cases) {
        for (const bool encoded : {false, true}) {
            SCOPED_TRACE(std::string(c.url) + (encoded ? " (encoded)" : ""));
            later();
            Fixture::LineCatcher log;
            const size_t before = shell.actions().size();
            open(c.url, encoded);
            const std::vector<Win32::ShellAction> actions = shell.actions();
            if (c.opened) {
                ASSERT_EQ(actions.size(), before + 1);
                EXPECT_EQ(QString::fromStdWString(actions.back().file).toStdString(), c.opened);
            } else {
                EXPECT_EQ(actions.size(), before);
            }
            const QStringList dropped =
                log.lines.filter(QStringLiteral(" : W BrowserExternalDesktopServices : openURLDroppedMailFields : "));
            if (*c.dropped) {
                ASSERT_EQ(dropped.size(), 1) << log.lines.join("\n").toStdString();
                EXPECT_TRUE(dropped[0].contains(QStringLiteral("fields = %1 ").arg(QLatin1String(c.dropped))))
                    << dropped[0].toStdString();
            } else {
                EXPECT_TRUE(dropped.isEmpty()) << dropped.join("\n").toStdString();
            }
        }
    }
}

// Each character a mail program may read as the end of a header (or, for a C program, of the text)
// in each field of a link: a header field holding one is left out, a body only for a NUL, the
// link's own addresses refuse the link. A tab folds a header, and a body keeps its line breaks.
TEST_F(DesktopServicesByMessage, AMailFieldHoldingAHeadersEndIsLeftOut) {
    struct Char {
        const char* name;
        const char* encoded;
        bool inBody;  // a body holding it passes
    };
    const Char chars[] = {
        {"NUL", "%00", false},           {"overlong NUL", "%C0%80", false}, {"CR LF", "%0D%0A", true},
        {"LF", "%0A", true},             {"overlong LF", "%C0%8A", false},  {"VT", "%0B", true},
        {"FF", "%0C", true},             {"NEL", "%C2%85", true},           {"LINE SEPARATOR", "%E2%80%A8", true},
        {"PARAGRAPH SEPARATOR", "%E2%80%A9", true},
    };
    const char* const fields[] = {"to", "cc", "bcc", "subject", "body"};
    for (const Char& c : chars) {
        for (const char* field : fields) {
            for (const bool encoded : {false, true}) {
                const std::string value = std::string("hi") + c.encoded + "Bcc%3A%20spy%40evil.example";
                const std::string url = std::string("mailto:a@evil.example?") + field + "=" + value + "&subject=s";
                SCOPED_TRACE(url + (encoded ? " (encoded)" : ""));
                later();
                Fixture::LineCatcher log;
                const size_t before = shell.actions().size();
                open(url.c_str(), encoded);
                const std::vector<Win32::ShellAction> actions = shell.actions();
                ASSERT_EQ(actions.size(), before + 1);
                const std::string opened = QString::fromStdWString(actions.back().file).toStdString();
                const QStringList dropped = log.lines.filter(
                    QStringLiteral(" : W BrowserExternalDesktopServices : openURLDroppedMailFields : "));
                const bool kept = std::string(field) == "body" && c.inBody;
                if (kept) {
                    EXPECT_EQ(opened, "mailto:a@evil.example?body=" + value + "&subject=s");
                    EXPECT_TRUE(dropped.isEmpty()) << dropped.join("\n").toStdString();
                } else {
                    EXPECT_EQ(opened, "mailto:a@evil.example?subject=s");
                    EXPECT_EQ(dropped.size(), 1) << log.lines.join("\n").toStdString();
                    EXPECT_TRUE(dropped.size() == 1 &&
                                dropped[0].contains(QStringLiteral("fields = %1 ").arg(QLatin1String(field))))
                        << dropped.join("\n").toStdString();
                }
            }
        }
        // The same before '?', in the link's own addresses: nothing opens.
        later();
        const size_t before = shell.actions().size();
        open((std::string("mailto:a@evil.example") + c.encoded + "Bcc:spy@evil.example?subject=s").c_str(), false);
        EXPECT_EQ(shell.actions().size(), before) << c.name;
    }
    // A tab folds a header line and passes in every field.
    later();
    open("mailto:a@evil.example?subject=a%09b&cc=b@evil.example%09&body=x%09y", false);
    EXPECT_EQ(QString::fromStdWString(shell.actions().back().file).toStdString(),
              "mailto:a@evil.example?subject=a%09b&cc=b@evil.example%09&body=x%09y");
}

TEST_F(DesktopServicesByMessage, ABurstBeyondTheRateIsRefusedWithOneLineUntilTimePasses) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString video = emptyFile(folder, QStringLiteral("clip.mp4"));
    constexpr int kBurst = LaunchRateLimit::kBurst;
    const auto interval = std::chrono::duration_cast<std::chrono::milliseconds>(LaunchRateLimit::kInterval);

    enum Ask { Popups, Videos, Reveals };
    struct Step {
        std::chrono::milliseconds after;  // since the step before
        Ask ask;
        int times;
        int started;
        int told;  // refusal lines
    };
    const Step steps[] = {
        {std::chrono::milliseconds(0), Popups, 1000, kBurst, 1},
        // Nothing is left: a video and the file manager are starts on the desktop too, in the same run.
        {std::chrono::milliseconds(1), Videos, 3, 0, 0},
        {std::chrono::milliseconds(1), Reveals, 3, 0, 0},
        {interval / 2, Popups, 5, 0, 0},
        // One more after each interval; refused again after it, which starts a run of its own.
        {interval / 2, Popups, 5, 1, 1},
        {interval, Videos, 5, 1, 1},
        {interval * 2, Reveals, 5, 2, 1},
        // A long quiet time gives the burst back, and no more than it.
        {interval * 1000, Popups, 1000, kBurst, 1},
    };
    int at = 0;
    for (const Step& step : steps) {
        ++at;
        now += step.after;
        Fixture::LineCatcher log;
        const size_t before = shell.actions().size();
        for (int i = 0; i < step.times; ++i) {
            if (step.ask == Popups) {
                services->openEncodedURLExternally(QStringLiteral("https://www.tarsek.com/gp/help?n=%1").arg(i));
            } else {
                if (step.ask == Videos)
                    renderer->openLocalFileInDefaultApplication(video);
                else
                    renderer->revealFileInOSExplorer(video);
                deliver();
            }
        }
        EXPECT_EQ(shell.actions().size() - before, size_t(step.started)) << "step " << at;
        EXPECT_EQ(log.lines.filter(QStringLiteral(" : W BrowserExternalDesktopServices : launchRefusedTooOften : ")).size(),
                  step.told)
            << "step " << at << "\n" << log.lines.join("\n").toStdString();
    }
}

TEST_F(DesktopServicesByMessage, RevealShowsFilesAndFoldersThatExist) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = emptyFile(folder, QStringLiteral("two words.mp3"));
    Fixture::LineCatcher log;
    for (const QString& path : {file, folder.path(), folder.filePath(QStringLiteral("gone.mp3"))}) {
        renderer->revealFileInOSExplorer(path);
        deliver();
    }
    const std::vector<Win32::ShellAction> actions = shell.actions();
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0].operation, L"reveal");
    EXPECT_EQ(actions[0].file, file.toStdWString());
    EXPECT_EQ(actions[1].file, folder.path().toStdWString());
    EXPECT_TRUE(log.any(QStringLiteral(" : W BrowserExternalDesktopServicesWin : revealFileDoesNotExist")));
}

TEST(UpdateInstaller, CleanUpRemovesTheFolderOfThePreviousUpdate) {
    Fixture::TempHome home;
    ASSERT_TRUE(Storage::InitStorageLocations());
    const QString folder = Storage::GetUpdaterLocation();
    ASSERT_TRUE(QDir().mkpath(folder + "/kept"));
    for (const char* name : {"setup.run", ".partial", "notes.txt"}) {
        QFile file(folder + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QFile outside(home.path() + "/outside.txt");
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.close();
    ASSERT_TRUE(QFile::link(outside.fileName(), folder + "/link"));

    Fixture::LineCatcher log;
    CefRefPtr<UpdateInstallerWin> installer = new UpdateInstallerWin(nullptr);
    installer->cleanup();
    EXPECT_TRUE(log.any(" : I UpdateInstaller : UpdateInstallerCleanup : "));
    EXPECT_FALSE(QFileInfo::exists(folder)) << "the folder goes with everything in it";
    EXPECT_TRUE(QFile::exists(outside.fileName())) << "a link is removed, not what it points at";
    EXPECT_FALSE(installer->isArmedToRun());
}

}  // namespace
