#pragma once
// The page's "Menu": it hands out the index of every entry the page appends (500 first, one more
// for each append) and sends each call to the browser's menu manager as a message nobody answers;
// the user's pick comes back as signalMenuItemSelected with the entry's index. A dismissed menu
// sends nothing. The indexes double as the menu's command identifiers, which reach the window as
// 16-bit words, so after 65535 the counter starts again at 500: every index comes back as it went.
// A reset does not restart the counter. Calls that cannot leave (no browser yet) are dropped
// without notice; the page still gets its index.
// Thread: the renderer thread (page calls and the router's dispatch).

#include <QObject>
#include <QString>
#include <QVariantMap>

#include "ipc/ProcessMessageHandler.h"

namespace Vorlyn {
namespace Api {

class MenuProxy : public QObject, public ProcessMessageHandler {
    Q_OBJECT
public:
    static constexpr int kFirstMenuIndex = 500;
    static constexpr int kLastMenuIndex = 65535;

    // Named "Menu"; registers "MenuItemSelected_MenuProxy" with the process's router.
    explicit MenuProxy(QObject* parent);

    Q_INVOKABLE void resetMenus();
    Q_INVOKABLE int appendSubMenu(const QString& name, int parentMenuIndex);
    Q_INVOKABLE int appendSubMenu(const QString& name);
    Q_INVOKABLE int appendSubMenu(const QString& name, const QString& itemId, int parentMenuIndex);
    Q_INVOKABLE int appendSubMenu(const QString& name, const QString& itemId);
    Q_INVOKABLE int appendMenuItem(const QString& name, int parentMenuIndex);
    Q_INVOKABLE int appendMenuItem(const QString& name, int parentMenuIndex, const QString& itemId);
    Q_INVOKABLE int appendMenuItem(const QString& name, const QString& shortcutText, int parentMenuIndex);
    Q_INVOKABLE int appendMenuItem(const QString& name, const QString& shortcutText, int parentMenuIndex,
                                   const QString& itemId);
    Q_INVOKABLE int appendMenuSeparator(int parentMenuIndex);
    Q_INVOKABLE bool setMenuItemCheckedState(int menuItemIndex, bool checked);
    Q_INVOKABLE bool setMenuItemRadioCheckedState(int firstMenuItemIndex, int lastMenuItemIndex,
                                                  int checkedMenuItemIndex);
    Q_INVOKABLE bool enableMenuItem(int menuItemIndex);
    Q_INVOKABLE bool disableMenuItem(int menuItemIndex);
    Q_INVOKABLE bool removeMenuItem(int menuItemIndex);
    Q_INVOKABLE bool renameMenuItem(const QString& menuText, int menuItemIndex);
    Q_INVOKABLE bool renameMenuItem(const QString& menuText, const QString& shortcutText, int menuItemIndex);
    Q_INVOKABLE void showMenuPopup(int xloc, int yloc);

    // "selectedMenuIndex" of the payload (0 when absent) becomes the signal; false only without a
    // message.
    bool onMenuItemSelected(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess,
                            CefRefPtr<CefProcessMessage> message);

signals:
    void signalMenuItemSelected(int menuItemIndex);

protected:
    void declareMessageCallbacks() override;

private:
    int nextMenuIndex();
    static void send(const char* name, const QVariantMap& payload);

    int m_nextMenuIndex = kFirstMenuIndex;
};

}  // namespace Api
}  // namespace Vorlyn
