#pragma once
// The page's core module, "Core" on "Native". For now it holds the page's desktop objects as its
// nested objects: "Menu" (pop-up menus), "Dialogs" (file and folder dialogs) and "Window" (the
// main window's shapes); its own calls are not built yet.
// Thread: the renderer thread (TID_RENDERER).

#include <QObject>

#include "bridge/NativeQtApiObject.h"

namespace Vorlyn {
namespace Api {

class Core : public NativeQtApiObject {
    Q_OBJECT
public:
    // A new module, not yet referenced.
    static Core* create();

    // Makes the nested objects, each a toolkit child named as the page sees it.
    Core();
};

}  // namespace Api
}  // namespace Vorlyn
