// The page's desktop objects ("Menu", "Window", "Dialogs") bound under a module of this process as
// the page reaches them: which message each page call sends, with which payload types (an empty
// payload as no argument at all), which overload a call picks, and the signals the page's
// callbacks hear when the browser's answers arrive.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/FakeBrowser.h"
#include "ipc/ProcessMessageRouter.h"
#include "desktop/DialogProxy.h"
#include "desktop/MenuProxy.h"
#include "support/PageScriptFixture.h"
#include "support/ToolkitModuleProbes.h"
#include "desktop/WindowProxy.h"

using namespace Vorlyn;

namespace {

// One sent message as text: its name, then each payload entry as key:type=value, sorted by key;
// "(no argument)" for a message without any.
std::string describe(CefRefPtr<CefProcessMessage> message) {
    std::string text = message->GetName().ToString();
    CefRefPtr<CefListValue> arguments = message->GetArgumentList();
    // An empty dictionary is a different result: it gives the bare name without this suffix, so a
    // test can tell "no argument" from "empty payload".
    if (arguments->GetSize() == 0)
        return text + " (no argument)";
    // Only the first entry's type decides. Plain arguments are listed by position and read as
    // strings, without their types.
    if (arguments->GetType(0) != VTYPE_DICTIONARY) {
        for (size_t i = 0; i < arguments->GetSize(); ++i)
            text += " " + arguments->GetString(i).ToString();
        return text;
    }
    CefRefPtr<CefDictionaryValue> payload = arguments->GetDictionary(0);
    CefDictionaryValue::KeyList keys;
    payload->GetKeys(keys);
    // Sorting makes the text independent of the order in which the dictionary gives its keys;
    // expected strings have to list them sorted, as in itemId, menuIndex, name.
    std::sort(keys.begin(), keys.end());
    for (const CefString& key : keys) {
        const std::string k = key.ToString();
        // The type is part of the text, so a number sent as a string fails the comparison:
        // `parentMenuIndex:int=-1` is not `parentMenuIndex:string=-1`.
        switch (payload->GetType(key)) {
        case VTYPE_INT: text += " " + k + ":int=" + std::to_string(payload->GetInt(key)); break;
        case VTYPE_BOOL: text += " " + k + ":bool=" + (payload->GetBool(key) ? "true" : "false"); break;
        case VTYPE_STRING: text += " " + k + ":string=" + payload->GetString(key).ToString(); break;
        // Items are read as strings and joined with commas, so '.mp3' and 'm4a' become `.mp3,m4a`.
        case VTYPE_LIST: {
            CefRefPtr<CefListValue> list = payload->GetList(key);
            text += " " + k + ":list=";
            for (size_t i = 0; i < list->GetSize(); ++i)
                text += (i ? "," : "") + list->GetString(i).ToString();
            break;
        }
        // A type not handled above still leaves its key in the text, so an unexpected entry breaks
        // the comparison instead of vanishing.
        default: text += " " + k + ":other"; break;
        }
    }
    return text;
}

class DesktopPageObjects : public Fixture::PageScriptTest {
protected:
    void SetUp() override {
        // The router gets the fake browser before the proxies exist, so whatever they send ends up
        // in its `sent` list.
        ProcessMessageRouter::instance().setBrowser(browser);
        Fixture::PageScriptTest::SetUp();
        core = new Probe::ProbeModule(QStringLiteral("Core"));
        // The proxies are given the module and not kept here; the tests reach them only from
        // script, as `Core.Menu`, `Core.Window` and `Core.Dialogs`. The module is bound last, once
        // all three are attached.
        new Api::MenuProxy(core.get());
        new Api::WindowProxy(core.get());
        new DialogProxy(core.get());
        bind("Core", core.get());
    }
    // Undoes SetUp from the page inwards: the script side ends while the module is still held,
    // then the module is let go, and the browser leaves the router last.
    void TearDown() override {
        Fixture::PageScriptTest::TearDown();
        core = nullptr;
        ProcessMessageRouter::instance().clearBrowser(browser);
    }
    // Empties the list as it reads it, so each call returns just the messages since the one
    // before. The target process is not part of the text.
    std::vector<std::string> sent() {
        std::vector<std::string> texts;
        for (const auto& [target, message] : browser->sent)
            texts.push_back(describe(message));
        browser->sent.clear();
        return texts;
    }
    // Hands the message to the router with the browser process as its source, the way an answer
    // arrives in the renderer.
    void receive(CefRefPtr<CefProcessMessage> message) {
        ProcessMessageRouter::instance().OnProcessMessageReceived(browser, PID_BROWSER, message);
    }

    CefRefPtr<Fixture::FakeBrowser> browser = new Fixture::FakeBrowser(9);
    CefRefPtr<Probe::ProbeModule> core;
};

TEST_F(DesktopPageObjects, MenuCallsSendTheirPayloadsAndThePageHearsThePick) {
    // Indexes are handed out at once on the page's side, from 500 after a reset: Play 500, More
    // 501, Deep 502, the separator 503. The type of the second argument picks the overload:
    // 'Ctrl+P' is a shortcut followed by the parent, while 501 is the parent followed by the
    // item's id.
    EXPECT_EQ(run("var m = Core.Menu; m.resetMenus();"
                  "[m.appendMenuItem('Play', 'Ctrl+P', -1), m.appendSubMenu('More'), m.appendMenuItem('Deep', 501, 'deep'),"
                  " m.appendMenuSeparator(501), m.setMenuItemRadioCheckedState(500, 502, 502),"
                  " m.disableMenuItem(500), m.renameMenuItem('Pause', 500)].join()"),
              "500,501,502,503,true,true,true");
    run("Core.Menu.showMenuPopup(10, 20)");
    // What a call leaves out is still sent, as an empty string or, for the parent, -1. Disabling
    // has no message of its own: it goes as EnableMenuItem with `isEnabled` false.
    EXPECT_EQ(sent(), (std::vector<std::string>{
                          "Reset_MenuManager (no argument)",
                          "AppendMenuItem_MenuManager itemId:string= menuIndex:int=500 name:string=Play "
                          "parentMenuIndex:int=-1 shortcutText:string=Ctrl+P",
                          "AppendSubMenu_MenuManager menuId:string= menuIndex:int=501 name:string=More "
                          "parentMenuIndex:int=-1",
                          "AppendMenuItem_MenuManager itemId:string=deep menuIndex:int=502 name:string=Deep "
                          "parentMenuIndex:int=501 shortcutText:string=",
                          "AppendMenuSeparator_MenuManager menuIndex:int=503 parentMenuIndex:int=501",
                          "SetItemRadioCheckState_MenuManager firstMenuIndex:int=500 lastMenuIndex:int=502 "
                          "menuIndex:int=502",
                          "EnableMenuItem_MenuManager isEnabled:bool=false menuIndex:int=500",
                          "RenameMenuItem_MenuManager menuIndex:int=500 name:string=Pause shortcutText:string=",
                          "ShowPopuMenu_MenuManager xLocation:int=10 yLocation:int=20",
                      }));

    // `picked` is a script global and outlives this `run`, so a later one can read what the
    // handler gathered.
    run("var picked = []; Core.Menu.signalMenuItemSelected.connect(function (i) { picked.push(i); });");
    CefRefPtr<CefProcessMessage> pick = CefProcessMessage::Create("MenuItemSelected_MenuProxy");
    CefRefPtr<CefDictionaryValue> payload = CefDictionaryValue::Create();
    payload->SetInt("selectedMenuIndex", 502);
    pick->GetArgumentList()->SetDictionary(0, payload);
    receive(pick);
    // No payload at all: the signal still fires, which gives the second entry in "502,0".
    receive(CefProcessMessage::Create("MenuItemSelected_MenuProxy"));
    EXPECT_EQ(run("picked.join()"), "502,0") << "a missing index reads as 0";
}

TEST_F(DesktopPageObjects, WindowAndDialogCallsSendTheirPayloadsAndTheAnswersBecomeSignals) {
    // `w` and `d` stay defined for the script further down. The bare `browseForDirectory()` shows
    // the defaults: an empty description, with making folders allowed.
    run("var w = Core.Window, d = Core.Dialogs;"
        "w.SwitchToMiniPlayer(); w.SwitchToFullPlayer(); w.DisableMiniPlayer(false); w.EnableAlwaysOnTopMiniPlayer(true);"
        "d.browseForDirectory(); d.browseForDirectory('Pick', false); d.browseForFiles('Add', ['.mp3', 'm4a'], true);");
    // `DisableMiniPlayer(false)` keeps its sense and sends `disabled` false, unlike the menu's
    // disabling, which is turned into an enabled flag. The file extensions pass as written, with
    // or without a dot.
    EXPECT_EQ(sent(), (std::vector<std::string>{
                          "SwitchToMiniPlayer_WindowManager (no argument)",
                          "SwitchToFullPlayer_WindowManager (no argument)",
                          "DisableMiniPlayer_WindowManager disabled:bool=false",
                          "EnabledAlwaysOnTop_WindowManager enabled:bool=true",
                          "BrowseForDirectory_DialogManager allowDirCreation:bool=true description:string=",
                          "BrowseForDirectory_DialogManager allowDirCreation:bool=false description:string=Pick",
                          "BrowseForFiles_DialogManager browseForMultipleFiles:bool=true description:string=Add "
                          "extensions:list=.mp3,m4a",
                      }));

    // All handlers write to one list, so the final comparison also checks the order in which the
    // signals arrive.
    run("var heard = [];"
        "w.signalMiniPlayerEnableStateChanged.connect(function (on) { heard.push('enabled ' + on); });"
        "w.signalMiniPlayerModeChanged.connect(function (on) { heard.push('mini ' + on); });"
        "d.signalDirectorySelected.connect(function (p) { heard.push('folder ' + p); });"
        "d.signalFilesSelected.connect(function (p) { heard.push('files ' + p.length + ' ' + p.join('|')); });"
        "d.signalFileSelectionCancelled.connect(function () { heard.push('files cancelled'); });");
    const auto withBool = [](const char* name, const char* key, bool value) {
        CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
        CefRefPtr<CefDictionaryValue> payload = CefDictionaryValue::Create();
        payload->SetBool(key, value);
        message->GetArgumentList()->SetDictionary(0, payload);
        return message;
    };
    receive(withBool("MiniWindowEnabled_WindowProxy", "isEnabled", true));
    receive(withBool("MiniWindowModeChanged_WindowProxy", "isMiniMode", true));
    // Without a payload the mode reads as false, hence "mini false" after "mini true".
    receive(CefProcessMessage::Create("MiniWindowModeChanged_WindowProxy"));
    CefRefPtr<CefProcessMessage> folder = CefProcessMessage::Create("DirectorySelected_DialogProxy");
    CefRefPtr<CefDictionaryValue> payload = CefDictionaryValue::Create();
    payload->SetString("directory", "/music/Albums");
    folder->GetArgumentList()->SetDictionary(0, payload);
    receive(folder);
    CefRefPtr<CefProcessMessage> files = CefProcessMessage::Create("FilesSelected_DialogProxy");
    // The files come as plain string arguments and not in a dictionary as the directory does.
    files->GetArgumentList()->SetString(0, "/music/a.mp3");
    receive(files);
    receive(CefProcessMessage::Create("FileSelectCancelled_DialogProxy"));
    // "files 1" shows that the page gets an array even for a single path; a bare string would have
    // given its length, 12.
    EXPECT_EQ(run("heard.join(', ')"),
              "enabled true, mini true, mini false, folder /music/Albums, files 1 /music/a.mp3, files cancelled");
}

}  // namespace
