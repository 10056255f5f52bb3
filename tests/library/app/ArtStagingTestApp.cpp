// The album-art staging in a renderer process of the engine: a scan thread of the renderer stages
// the pictures of 21 albums with a processor made as the scan coordinator makes it, and the
// browser prints each "LocalArtStaged_Cache" message it receives. The test reads the lines.

#include <QStringList>

#include <memory>
#include <string>
#include <thread>

#include "support/RouterTestApp.h"
#include "Util/src/Storage.h"
#include "library/AlbumArtProcessor.h"

using namespace Vorlyn;
using namespace Vorlyn::TestApp;

namespace {

constexpr int kAlbums = 21;

// --- the browser side ----------------------------------------------------------------------------

class Driver : public TestDriver {
protected:
    void declareMessageCallbacks() override { registerMessageCallback("LocalArtStaged_Cache", this, &Driver::onStaged); }

private:
    bool onStaged(CefRefPtr<CefBrowser>, CefProcessId source, CefRefPtr<CefProcessMessage> message) {
        CefRefPtr<CefListValue> arguments = message->GetArgumentList();
        std::string line = "staged source=" + std::to_string(source) + " count=" + std::to_string(arguments->GetSize());
        for (size_t i = 0; i < arguments->GetSize(); ++i)
            line += " |" + arguments->GetString(static_cast<int>(i)).ToString();
        say(line);
        m_announced += static_cast<int>(arguments->GetSize());
        if (m_announced >= kAlbums)
            closeBrowser();
        return true;
    }

    int m_announced = 0;
};

Driver g_driver;

// --- the renderer side ---------------------------------------------------------------------------

// A scan on a thread of its own, as the media library's scans run.
void scan() {
    Media::AlbumArtProcessor processor;
    for (int i = 1; i <= kAlbums; ++i) {
        const QByteArray picture = "\xFF\xD8\xFF\xE0 test picture " + QByteArray::number(i);
        processor.addArtToCache({{"artist", "Orla Quenby"},
                                 {"album", QStringLiteral("Album %1").arg(i)},
                                 {"albumArt", picture},
                                 {"albumArtType", "jpeg"}});
    }
    say("scan done");
}

class App : public RouterApp {
public:
    App() : RouterApp(g_driver) {}

    void OnBrowserCreated(CefRefPtr<CefBrowser> browser) override {
        RouterApp::OnBrowserCreated(browser);
        say(Storage::InitStorageLocations() ? "storage ready" : "storage failed");
        scanThread = std::thread(scan);
    }

    std::thread scanThread;

    IMPLEMENT_REFCOUNTING(App);
};

}  // namespace

int main(int argc, char* argv[]) {
    startProcess(argc, argv);
    CefMainArgs args(argc, argv);
    CefRefPtr<App> app = new App;
    const int code = CefExecuteProcess(args, app.get(), nullptr);
    if (code >= 0) {
        if (app->scanThread.joinable())
            app->scanThread.join();
        return code;
    }
    runBrowserProcess(args, app);
    say("end");
    return 0;
}
