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
#include "library/TagFixtures.h"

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
        processor.addArtToCache({{"artist", "Orla Quenby"},
                                 {"album", QStringLiteral("Album %1").arg(i)},
                                 {"albumArt", TagFixtures::jpeg(i)},
                                 {"albumArtType", "jpeg"}});
    }
    say("scan done");
}

class App : public RouterApp {
public:
    App() : RouterApp(g_driver) {}
    ~App() override {
        if (m_scanThread.joinable())
            m_scanThread.join();
    }

    void OnBrowserCreated(CefRefPtr<CefBrowser> browser) override {
        RouterApp::OnBrowserCreated(browser);
        say(Storage::InitStorageLocations() ? "storage ready" : "storage failed");
        m_scanThread = std::thread(scan);
    }

private:
    std::thread m_scanThread;

    IMPLEMENT_REFCOUNTING(App);
};

}  // namespace

namespace Vorlyn::TestApp {

CefRefPtr<CefApp> makeRendererApp(int, char*[]) { return new App; }

int browserMain(int argc, char* argv[]) {
    startProcess(argc, argv);
    if (!runBrowserProcess(CefMainArgs(argc, argv), new App))
        return 1;
    say("end");
    return 0;
}

}  // namespace Vorlyn::TestApp
