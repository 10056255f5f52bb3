#pragma once
// The browser host's tests in one process: the process's application object (made once, as the
// program makes it), a private home with its registry file and storage folders, the en_US
// interface language, a 1920 x 1040 work area with another program in front, and the log lines.

#include <gtest/gtest.h>

#include <cstdlib>

#include "Util/TempHomeAndLogLines.h"
#include "Util/src/Storage.h"
#include "app/App.h"
#include "ipc/Internationalization.h"
#include "platform/win32/registry/Registry.h"
#include "platform/win32/testing/ScriptedUser.h"
#include "platform/win32/windows/WindowModel.h"

namespace Vorlyn::Fixture {

// The process's one application object, in the browser role.
inline App& hostApplication() {
    static int argc = 1;
    static char name[] = "/opt/tarsek/tarsek-music";
    static char* argv[] = {name, nullptr};
    static CefRefPtr<App> app = new App(argc, argv);
    return *app;
}

class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        hostApplication();
        setenv("LANG", "en_US.UTF-8", 1);
        Win32::setUserRegistryFile((home.path() + "/.config/Tarsek/registry").toStdString());
        ASSERT_TRUE(Storage::InitStorageLocations());
        Internationalization::instance().loadWithoutStorage();
        Internationalization::instance().changeLocale(L"en_US");
        Win32::WindowModel::instance().setWorkArea(RECT{0, 0, 1920, 1040});
        Win32::ScriptedUser::switchToAnotherProgram();
    }
    void TearDown() override {
        Internationalization::instance().changeLocale(L"en_US");
        Win32::setUserRegistryFile("");
    }
    std::string logText() const { return log.lines.join('\n').toStdString(); }

    TempHome home;
    LineCatcher log;
};

}  // namespace Vorlyn::Fixture
