// The main browser is requested once the internationalisation object holds its choice: at once
// when it already does, else when its change signal brings a domain. Its own program, because it
// needs the process's internationalisation object before anything has initialised it.
#include <gtest/gtest.h>

#include "Util/TempHomeAndLogLines.h"
#include "Util/src/Storage.h"
#include "app/BrowserProcess.h"
#include "ipc/Internationalization.h"
#include "platform/win32/registry/Registry.h"

using namespace Vorlyn;

namespace {

TEST(BrowserRequest, TheBrowserWaitsForTheInternationalisationObjectAndIsRequestedOnce) {
    Fixture::TempHome home;
    Win32::setUserRegistryFile((home.path() + "/.config/Tarsek/registry").toStdString());
    ASSERT_TRUE(Storage::InitStorageLocations());
    Fixture::LineCatcher log;
    Internationalization& internationalization = Internationalization::instance();
    ASSERT_FALSE(internationalization.initialized());

    CefRefPtr<BrowserProcess> waiting = new BrowserProcess;
    waiting->OnContextInitialized();
    EXPECT_EQ(waiting->getWindowManager(), nullptr);
    internationalization.changeDomain(L"www.tarsek.es");  // a domain, but no chosen state yet
    EXPECT_EQ(waiting->getWindowManager(), nullptr);
    EXPECT_FALSE(log.any(" : CreateBrowser : "));

    internationalization.loadWithoutStorage();  // fires the change signal four times
    ASSERT_NE(waiting->getWindowManager(), nullptr);
    internationalization.changeLocale(L"it_IT");
    EXPECT_EQ(log.lines.filter(" : I BrowserProcess : CreateBrowser : ").size(), 1);

    // Already initialised: requested at once.
    CefRefPtr<BrowserProcess> ready = new BrowserProcess;
    ready->OnContextInitialized();
    EXPECT_NE(ready->getWindowManager(), nullptr);
    EXPECT_EQ(log.lines.filter(" : I BrowserProcess : CreateBrowser : ").size(), 2);
    Win32::setUserRegistryFile("");
}

}  // namespace
