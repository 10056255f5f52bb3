#include "bridge/Core.h"

#include "bridge/DialogProxy.h"
#include "bridge/MenuProxy.h"
#include "bridge/WindowProxy.h"

namespace Vorlyn {
namespace Api {

Core::Core() : NativeQtApiObject(QStringLiteral("Core")) {
    new MenuProxy(this);
    new DialogProxy(this);
    new WindowProxy(this);
}

Core* Core::create() { return new Core; }

}  // namespace Api
}  // namespace Vorlyn
